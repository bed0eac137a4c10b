// The internet layer against real loopback servers.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/inet.h"
#include "tests/support/loopback_server.h"
#include "tests/support/scratch.h"

namespace {

using namespace std::chrono_literals;

// Every Read's count until the end, and the bytes they gave.
std::vector<UINT> ReadAll(CHttpFile& file, std::string& body, UINT count = 512) {
    // The final 0 is recorded too, so the counts show how the body ended. `body` belongs to the
    // caller and keeps what was read before a Read that throws. The guard ends the loop should a
    // Read never give 0.
    std::vector<UINT> counts;
    std::string chunk(count, '\0');
    for (int guard = 0; guard < 100000; ++guard) {
        UINT got = file.Read(chunk.data(), count);
        counts.push_back(got);
        if (got == 0) {
            break;
        }
        body.append(chunk.data(), got);
    }
    return counts;
}

// Each test gets its own scratch folder and server, so routes and seen requests don't carry over
// from one to the next.
class InetTest : public testing::Test {
  protected:
    ScratchEnv env;
    LoopbackServer server;
};

TEST_F(InetTest, ReadFillsEachCountUntilTheEndThenGivesZero) {
    // 1300 bytes read by 512 give 512, 512 and 276, so both full and partly filled reads occur.
    const std::string body = PatternBody(1300);
    server.server.Get("/sized", [body](const httplib::Request&, httplib::Response& response) {
        response.set_content(body, "application/octet-stream");
    });
    server.server.Get("/chunked", [body](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider(
            "application/octet-stream", [&](size_t, httplib::DataSink& sink) {
                // Odd pieces: Read must still hand out 512s.
                for (std::size_t at = 0; at < body.size(); at += 100) {
                    sink.write(body.data() + at, std::min<std::size_t>(100, body.size() - at));
                }
                // Ends the chunked body; without a length in the headers this is how the client
                // learns that it is complete.
                sink.done();
                return true;
            });
    });
    server.server.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
        // A 404 is an answer like any other: it opens without an exception, and its 12 bytes of
        // text can be read.
        response.status = 404;
        response.set_content("no such game", "text/plain");
    });

    struct Case {
        const char* path;
        DWORD status;
        std::int64_t length;
        std::string body;
        std::vector<UINT> counts;
    };
    // The length is -1 when the server announces none, as with the chunked answer. The counts are
    // the same with and without it, so a caller need not know how the body was sent.
    const std::vector<Case> cases = {
        {"/sized", 200, 1300, body, {512, 512, 276, 0}},
        {"/chunked", 200, -1, body, {512, 512, 276, 0}},
        {"/missing", 404, 12, "no such game", {12, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CInternetSession session;
        auto file = session.OpenURL(server.Url(c.path).c_str(), 1, INTERNET_FLAG_TRANSFER_BINARY);
        DWORD status = 0;
        EXPECT_TRUE(file->QueryInfoStatusCode(status));
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(file->GetContentLength(), c.length);
        std::string received;
        EXPECT_EQ(ReadAll(*file, received), c.counts);
        EXPECT_EQ(received, c.body);
        char byte = 0;
        EXPECT_EQ(file->Read(&byte, 1), 0u) << "the end stays the end";
    }
}

TEST_F(InetTest, OpenReturnsOnceHeadersAreInWithoutWaitingForTheBody) {
    // Shared, because the handler is stored in the fixture's server, which outlives this test's
    // local variables.
    auto heldBack = std::make_shared<std::atomic<bool>>(false);
    server.server.Get(
        "/slow", [this, heldBack](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(
                5, "text/plain", [this, heldBack](size_t, size_t, httplib::DataSink& sink) {
                    *heldBack = server.WaitForRelease();
                    sink.write("hello", 5);
                    return true;
                });
        });
    CInternetSession session;
    auto file = session.OpenURL(server.Url("/slow").c_str());
    DWORD status = 0;
    file->QueryInfoStatusCode(status);
    EXPECT_EQ(status, 200u);
    EXPECT_EQ(file->GetContentLength(), 5);
    // Comes after the status and length are checked, so both were known while the body was still
    // held.
    server.Release();
    std::string received;
    ReadAll(*file, received);
    EXPECT_EQ(received, "hello");
    EXPECT_TRUE(*heldBack) << "the body went out only after the release, so Open did not wait";
}

TEST_F(InetTest, RedirectsAreFollowedUpToTenHops) {
    // /hop/N redirects N times before it answers, so /hop/10 uses up the ten hops and /hop/11
    // needs one too many.
    server.server.Get(R"(/hop/(\d+))",
                      [&](const httplib::Request& request, httplib::Response& response) {
                          int left = std::stoi(request.matches[1]);
                          if (left > 0) {
                              response.set_redirect("/hop/" + std::to_string(left - 1));
                          } else {
                              response.set_content("arrived", "text/plain");
                          }
                      });
    server.server.Get("/loop", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("/loop", 301);
    });
    const std::string secret = env.Path("secret.txt");
    WriteFile(secret, "local secret");
    server.server.Get("/to-file", [secret](const httplib::Request&, httplib::Response& response) {
        // The file exists and can be read, so only the rule on schemes stands in the way. A
        // redirect must not reach what OpenURL refuses when asked directly.
        response.set_redirect("file://" + secret);
    });

    for (int hops : {1, 10}) {
        SCOPED_TRACE(hops);
        CInternetSession session;
        auto file = session.OpenURL(server.Url("/hop/" + std::to_string(hops)).c_str());
        DWORD status = 0;
        file->QueryInfoStatusCode(status);
        // The status is that of the last answer, not of a redirect on the way.
        EXPECT_EQ(status, 200u);
        std::string received;
        ReadAll(*file, received);
        EXPECT_EQ(received, "arrived");
    }
    // Too many hops, an endless loop and a forbidden scheme all fail in OpenURL itself, so the
    // caller gets no file to read from.
    for (const char* refused : {"/hop/11", "/loop", "/to-file"}) {
        SCOPED_TRACE(refused);
        CInternetSession session;
        EXPECT_THROW(session.OpenURL(server.Url(refused).c_str()), CInternetException);
    }
}

TEST_F(InetTest, OnlyHttpAndHttpsAreOpened) {
    const std::string local = env.Path("local.txt");
    WriteFile(local, "local");
    // The local file exists and the ftp address names a port that listens, so neither is refused
    // for want of a target. The empty text and the one without a scheme must throw as well.
    for (const std::string& url :
         {"file://" + local, std::string("ftp://127.0.0.1:") + std::to_string(server.Port()) + "/",
          std::string(""), std::string("not a url")}) {
        SCOPED_TRACE(url);
        CInternetSession session;
        EXPECT_THROW(session.OpenURL(url.c_str()), CInternetException);
    }
}

TEST_F(InetTest, RequestCarriesAgentAndNoCacheHeadersOnReload) {
    server.server.Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("ok", "text/plain");
    });
    {
        CInternetSession session;  // no agent: the application's name
        auto file = session.OpenURL(server.Url("/").c_str(), 1,
                                    INTERNET_FLAG_RELOAD | INTERNET_FLAG_TRANSFER_BINARY);
    }
    {
        // The second request leaves out the reload flag as well as naming an agent, so it shows
        // that the no-cache headers come with the flag alone.
        CInternetSession session("Agent 7");
        auto file = session.OpenURL(server.Url("/").c_str(), 1, INTERNET_FLAG_TRANSFER_BINARY);
    }
    auto seen = server.Seen();
    // An ASSERT, as both entries are read by index; they stand in the order of the requests.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].Header("User-Agent"), program_invocation_short_name);
    EXPECT_EQ(seen[0].Header("Cache-Control"), "no-cache");
    EXPECT_EQ(seen[0].Header("Pragma"), "no-cache");
    EXPECT_EQ(seen[1].Header("User-Agent"), "Agent 7");
    EXPECT_FALSE(seen[1].headers.count("Cache-Control") || seen[1].headers.count("Pragma"));
}

// The server announces 4096 bytes, sends 1000 and drops the connection. If Read gave 0 here, a
// broken transfer would look like a finished one.
TEST_F(InetTest, BodyShortOfItsLengthThrowsInsteadOfEnding) {
    server.server.Get("/cut", [](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(4096, "application/octet-stream",
                                      [](size_t, size_t, httplib::DataSink& sink) {
                                          std::string part(1000, 'x');
                                          sink.write(part.data(), part.size());
                                          return false;  // drops the connection
                                      });
    });
    CInternetSession session;
    auto file = session.OpenURL(server.Url("/cut").c_str());
    std::string received;
    EXPECT_THROW(ReadAll(*file, received), CInternetException);
    // An upper limit only: ReadAll appends after a Read returns, so bytes gathered by the Read
    // that throws are not counted.
    EXPECT_LE(received.size(), 1000u);
}

TEST_F(InetTest, StalledServerFailsAfterTheReceiveTimeout) {
    // The two routes stall at different points, one after 512 bytes of body and one before any
    // header, so the time-out is tried in Read and in OpenURL.
    server.server.Get("/stall-body", [this](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(4096, "application/octet-stream",
                                      [this](size_t, size_t, httplib::DataSink& sink) {
                                          sink.write(std::string(512, 'x').data(), 512);
                                          server.WaitForRelease();
                                          return false;
                                      });
    });
    server.server.Get("/stall-headers", [this](const httplib::Request&, httplib::Response&) {
        server.WaitForRelease();
    });
    for (const char* path : {"/stall-body", "/stall-headers"}) {
        SCOPED_TRACE(path);
        CInternetSession session;
        // In milliseconds, and set before OpenURL, which has to obey it while it waits for the
        // headers.
        session.SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, 1000);
        auto started = std::chrono::steady_clock::now();
        // Opening and reading share one statement because the exception may come from either,
        // depending on the route.
        EXPECT_THROW(
            {
                auto file = session.OpenURL(server.Url(path).c_str());
                std::string received;
                ReadAll(*file, received);
            },
            CInternetException);
        // Well above the one second set, so a slow machine doesn't fail the test, yet short enough
        // to show that the wait was cut off.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 15s) << "failed by the time-out";
    }
}

TEST_F(InetTest, UntrustedCertificateIsRefused) {
    const std::string key = env.Path("key.pem");
    const std::string cert = env.Path("cert.pem");
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "
        "/CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
        key + "' -out '" + cert + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    httplib::SSLServer secure(cert.c_str(), key.c_str());
    ASSERT_TRUE(secure.is_valid());
    secure.Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("secure", "text/plain");
    });
    // Binding first gives the port before the listener thread starts.
    int port = secure.bind_to_any_port("127.0.0.1");
    std::thread listener([&] { secure.listen_after_bind(); });
    // Waits until the server runs, so the clients don't come too early and the stop at the end
    // finds a server to stop.
    while (!secure.is_running()) {
        std::this_thread::sleep_for(1ms);
    }

    // The server itself works for a client that does not check...
    httplib::SSLClient lax("127.0.0.1", port);
    // Shows that the port, key and certificate work, so the refusal below can't be put down to a
    // broken server.
    lax.enable_server_certificate_verification(false);
    auto answer = lax.Get("/");
    EXPECT_TRUE(answer && answer->status == 200);
    // ...but ours does.
    CInternetSession session;
    std::string url = "https://127.0.0.1:" + std::to_string(port) + "/";
    // An EXPECT, so that a failure still reaches the stop and join below; destroying a thread that
    // was not joined would end the whole process.
    EXPECT_THROW(session.OpenURL(url.c_str()), CInternetException);

    // Must come before the join: the thread sits in listen_after_bind until the server is told to
    // stop.
    secure.stop();
    listener.join();
}

}  // namespace
