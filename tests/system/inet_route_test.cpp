// The internet layer against real servers: whom it trusts (the trust store variables), what an
// error answer costs (its connection), HTTP/2's status text, and which proxy it goes through
// (the proxy variables, and else the desktop's settings with a PAC file).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "system/inet.h"
#include "tests/support/scratch.h"
#include "tests/system/inet_daemons.h"
#include "tests/system/inet_fixture.h"

namespace {

class InetServersTest : public InetTest {
  protected:
    void SetUp() override {
        MakeDirs(env.Path("www"));
        WriteFile(env.Path("www/game.bin"), PatternBody(100 * 1024));
        ASSERT_TRUE(authority.made);
    }
    void TearDown() override {
        for (const char* name : {"SSL_CERT_FILE", "SSL_CERT_DIR", "CURL_CA_BUNDLE"}) {
            unsetenv(name);
        }
    }

    // The kind of the failure, or Other and an empty `body` for none.
    InternetError Fetch(const std::string& url, std::string& body,
                        const InternetOptions& options = {}) {
        body.clear();
        try {
            CInternetSession session;
            session.SetOptions(options);
            auto file = session.OpenURL(url.c_str());
            ReadAll(*file, body);
            return InternetError::Other;
        } catch (const CInternetException& failure) {
            return failure.m_kind;
        }
    }

    PrivateAuthority authority{env};
};

TEST_F(InetServersTest, TrustStoreVariablesAreHonouredAndTheSessionsFileWins) {
    Nginx nginx(env, authority, env.Path("www"));
    ASSERT_TRUE(nginx.Up());
    const std::string url = nginx.SecureUrl("/game.bin");
    const std::string stranger = env.Path("stranger.pem");
    ASSERT_TRUE(
        RunQuietly("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=Other -keyout '" +
                   env.Path("stranger.key") + "' -out '" + stranger + "'"));
    struct Case {
        const char* name;
        const char* variable;  // set to `value`, or null
        std::string value;
        std::string caFile;  // the session's own
        bool trusted;
    };
    const std::vector<Case> cases = {
        {"the system's store alone", nullptr, "", "", false},
        {"SSL_CERT_FILE", "SSL_CERT_FILE", authority.ca, "", true},
        {"CURL_CA_BUNDLE", "CURL_CA_BUNDLE", authority.ca, "", true},
        {"SSL_CERT_DIR", "SSL_CERT_DIR", authority.folder, "", true},
        {"a stranger in SSL_CERT_FILE", "SSL_CERT_FILE", stranger, "", false},
        {"the session's file over a variable", "SSL_CERT_FILE", stranger, authority.ca, true},
        {"the session's stranger over a variable", "CURL_CA_BUNDLE", authority.ca, stranger, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.variable != nullptr) {
            setenv(c.variable, c.value.c_str(), 1);
        }
        InternetOptions options;
        options.caFile = c.caFile;
        std::string body;
        const InternetError kind = Fetch(url, body, options);
        if (c.trusted) {
            EXPECT_EQ(body, PatternBody(100 * 1024));
        } else {
            EXPECT_EQ(kind, InternetError::CertificateRejected);
        }
        TearDown();
        CloseIdleInternetConnections();  // each case makes its own handshake
    }
}

TEST_F(InetServersTest, ErrorAnswersKeepTheConnectionAndHttp2HasItsReasonPhrase) {
    Nginx nginx(env, authority, env.Path("www"));
    ASSERT_TRUE(nginx.Up());
    InternetOptions options;
    options.caFile = authority.ca;
    for (const std::string& url :
         {nginx.Url("/missing"), nginx.Url("/game.bin"), nginx.SecureUrl("/missing")}) {
        SCOPED_TRACE(url);
        CInternetSession session;
        session.SetOptions(options);
        auto file = session.OpenURL(url.c_str(), 1, INTERNET_FLAG_RELOAD);
        DWORD status = 0;
        file->QueryInfoStatusCode(status);
        std::string phrase;
        EXPECT_TRUE(file->QueryInfo(HTTP_QUERY_STATUS_TEXT, phrase));
        if (url.find("missing") != std::string::npos) {
            EXPECT_EQ(status, 404u);
            EXPECT_EQ(phrase, "Not Found");
            continue;  // closed unread, as the worker does with an error page
        }
        std::string body;
        ReadAll(*file, body, 512, 64 * 1024);
        EXPECT_EQ(body, PatternBody(100 * 1024));
    }
    CloseIdleInternetConnections();
    const std::vector<std::string> log = nginx.Log(3);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].substr(0, log[0].find(' ')), log[1].substr(0, log[1].find(' ')))
        << "the 404 and the next request came over one connection:\n"
        << log[0] << "\n"
        << log[1];
    EXPECT_NE(log[2].find("HTTP/2.0 404"), std::string::npos) << log[2];
}

TEST_F(InetServersTest, ResetStreamIsNamedAsSuch) {
    Nginx nginx(env, authority, env.Path("www"));
    ASSERT_TRUE(nginx.Up());
    InternetOptions options;
    options.caFile = authority.ca;
    std::string body;
    EXPECT_EQ(Fetch(nginx.SecureUrl("/reset"), body, options), InternetError::StreamReset);
    EXPECT_EQ(Fetch(nginx.SecureUrl("/game.bin"), body, options), InternetError::Other);
    EXPECT_EQ(body, PatternBody(100 * 1024)) << "the server itself serves";
}

// A GNOME desktop whose proxy settings (in the test's own GSettings key file) say: use this PAC.
void UseDesktopPac(const ScratchEnv& env, const std::string& pacBody) {
    const std::string pac = env.Path("proxy.pac");
    WriteFile(pac, pacBody);
    MakeDirs(env.Path("home/.config/glib-2.0/settings"));
    WriteFile(
        env.Path("home/.config/glib-2.0/settings/keyfile"),
        "[system/proxy]\nmode='auto'\nautoconfig-url='file://" + pac + "'\nignore-hosts=@as []\n");
    setenv("GSETTINGS_BACKEND", "keyfile", 1);
    setenv("DESKTOP_SESSION", "gnome", 1);
    // Where the settings' schemas are installed.
    setenv("XDG_DATA_DIRS", (std::string(getenv("XDG_DATA_DIRS")) + ":/usr/share").c_str(), 1);
}

std::string PacNaming(const std::string& proxy) {
    return "function FindProxyForURL(url, host) {\n"
           "  if (shExpMatch(url, '*/through/*')) return 'PROXY " +
           proxy +
           "; DIRECT';\n"
           "  return 'DIRECT';\n}\n";
}

TEST_F(InetServersTest, DesktopPacFileNamesTheProxyWhenNoVariableIsSet) {
    Nginx nginx(env, authority, env.Path("www"));
    TinyProxy proxy(env);
    ASSERT_TRUE(nginx.Up());
    ASSERT_TRUE(proxy.Up());
    MakeDirs(env.Path("www/through"));
    WriteFile(env.Path("www/through/game.bin"), PatternBody(100 * 1024));
    UseDesktopPac(env, PacNaming(proxy.Address()));

    std::string body;
    Fetch(nginx.Url("/through/game.bin"), body);
    EXPECT_EQ(body, PatternBody(100 * 1024));
    Fetch(nginx.Url("/game.bin"), body);
    EXPECT_EQ(body, PatternBody(100 * 1024));
    EXPECT_EQ(proxy.LogLinesWith("/through/game.bin").size(), 1u) << "the PAC's proxy was used";
    EXPECT_TRUE(proxy.LogLinesWith(nginx.Url("/game.bin")).empty()) << "DIRECT went direct";
}

TEST_F(InetServersTest, ProxyVariableWinsOverTheDesktopAndAnUnreachableOneIsNamed) {
    Nginx nginx(env, authority, env.Path("www"));
    TinyProxy proxy(env);
    ASSERT_TRUE(nginx.Up());
    ASSERT_TRUE(proxy.Up());
    MakeDirs(env.Path("www/through"));
    WriteFile(env.Path("www/through/game.bin"), PatternBody(100 * 1024));
    const std::string dead = "127.0.0.1:" + std::to_string(RefusingPort());
    UseDesktopPac(env, PacNaming(dead));

    // The desktop names a proxy that refuses: the failure says it was the proxy.
    std::string body;
    EXPECT_EQ(Fetch(nginx.Url("/through/game.bin"), body), InternetError::ProxyUnreachable);
    // A variable wins over the desktop, as curl's users expect.
    setenv("http_proxy", proxy.Url().c_str(), 1);
    Fetch(nginx.Url("/through/game.bin"), body);
    unsetenv("http_proxy");
    EXPECT_EQ(body, PatternBody(100 * 1024));
    EXPECT_EQ(proxy.LogLinesWith("/through/game.bin").size(), 1u);
}

// GNOME's settings helper dies where no schemas are installed, and libproxy then waits for it
// without end: the transfer must not.
TEST_F(InetServersTest, DesktopResolverThatHangsIsNotWaitedFor) {
    Nginx nginx(env, authority, env.Path("www"));
    ASSERT_TRUE(nginx.Up());
    setenv("DESKTOP_SESSION", "gnome", 1);  // and no schemas in the test's XDG_DATA_DIRS
    std::string body;
    for (int i = 0; i < 2; ++i) {
        Fetch(nginx.Url("/game.bin"), body);
        EXPECT_EQ(body, PatternBody(100 * 1024)) << "went direct";
    }
}

}  // namespace
