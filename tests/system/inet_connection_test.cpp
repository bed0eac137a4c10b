// The internet layer against real loopback servers: where a transfer may go (redirects, schemes,
// certificates) and the connections the run's transfers share.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "system/inet.h"
#include "tests/support/loopback_server.h"
#include "tests/support/scratch.h"
#include "tests/system/inet_fixture.h"
#include "tests/transfer/scripted_server.h"

namespace {

using namespace std::chrono_literals;

TEST_F(InetTest, RedirectsAreFollowedUpToTenHopsAndTheLastUrlIsKnown) {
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
        response.set_redirect("file://" + secret);
    });

    for (int hops : {1, 10}) {
        SCOPED_TRACE(hops);
        CInternetSession session;
        auto file = session.OpenURL(server.Url("/hop/" + std::to_string(hops)).c_str());
        DWORD status = 0;
        file->QueryInfoStatusCode(status);
        EXPECT_EQ(status, 200u);
        EXPECT_EQ(file->GetEffectiveUrl(), server.Url("/hop/0"));
        std::string received;
        ReadAll(*file, received);
        EXPECT_EQ(received, "arrived");
    }
    {
        CInternetSession session;
        const std::string url =
            "http://gamer:s3cret@127.0.0.1:" + std::to_string(server.Port()) + "/hop/2";
        auto file = session.OpenURL(url.c_str());
        EXPECT_EQ(file->GetEffectiveUrl(), server.Url("/hop/0")) << "without the credentials";
    }
    for (const char* refused : {"/hop/11", "/loop", "/to-file"}) {
        SCOPED_TRACE(refused);
        CInternetSession session;
        try {
            session.OpenURL(server.Url(refused).c_str());
            ADD_FAILURE() << "followed";
        } catch (const CInternetException& failure) {
            const bool toFile = std::string(refused) == "/to-file";
            EXPECT_EQ(failure.m_kind == InternetError::RedirectRefused, toFile) << failure.What();
            EXPECT_EQ(failure.What().find("to a URL of the scheme file") != std::string::npos,
                      toFile)
                << failure.What();
        }
    }
}

TEST_F(InetTest, CredentialsAreCutFromAUrl) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"http://user:pw@host/a", "http://host/a"},
        {"https://user@host:8443/a?b=c", "https://host:8443/a?b=c"},
        {"http://us@er:p@ss@host/a", "http://host/a"},  // the last '@' ends them
        {"http://host/a@b?c=d@e#f@g", "http://host/a@b?c=d@e#f@g"},
        {"http://host", "http://host"},
        {"user:pw@host/a", "host/a"},
        {"", ""},
    };
    for (const auto& [url, expected] : cases) {
        EXPECT_EQ(WithoutUserInfo(url), expected) << url;
    }
}

TEST_F(InetTest, OnlyHttpAndHttpsAreOpened) {
    const std::string local = env.Path("local.txt");
    WriteFile(local, "local");
    for (const std::string& url :
         {"file://" + local, std::string("ftp://127.0.0.1:") + std::to_string(server.Port()) + "/",
          std::string(""), std::string("not a url")}) {
        SCOPED_TRACE(url);
        CInternetSession session;
        EXPECT_THROW(session.OpenURL(url.c_str()), CInternetException);
    }
}

// Every transfer gets a session of its own, as the worker's do; they still share connections.
TEST_F(InetTest, TransfersOfARunShareOneConnection) {
    Ports ports;
    server.server.Get("/game.bin", [&ports](const httplib::Request& r, httplib::Response& a) {
        ports.Add(r);
        a.set_content(PatternBody(100 * 1024), "application/octet-stream");
    });
    server.server.Get("/held", [&](const httplib::Request& r, httplib::Response& a) {
        ports.Add(r);
        a.set_content_provider(10, "application/octet-stream",
                               [this](size_t, size_t, httplib::DataSink& sink) {
                                   server.WaitForRelease();
                                   sink.write("0123456789", 10);
                                   return true;
                               });
    });
    for (int i = 0; i < 3; ++i) {
        CInternetSession session;
        auto file = session.OpenURL(server.Url("/game.bin").c_str());
        std::string received;
        ReadAll(*file, received, 512, 512 * 1024);
        EXPECT_EQ(received, PatternBody(100 * 1024));
    }
    std::vector<int> seen = ports.Seen();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1], seen[0]) << "one connection";
    EXPECT_EQ(seen[2], seen[0]) << "one connection";

    // Two at once, on two threads: the second goes on a connection of its own.
    {
        CInternetSession first;
        auto held = first.OpenURL(server.Url("/game.bin").c_str());
        std::thread other([this] {
            CInternetSession second;
            auto file = second.OpenURL(server.Url("/game.bin").c_str());
            std::string received;
            ReadAll(*file, received, 512, 512 * 1024);
            EXPECT_EQ(received, PatternBody(100 * 1024));
        });
        other.join();
        std::string received;
        ReadAll(*held, received, 512, 512 * 1024);
        EXPECT_EQ(received, PatternBody(100 * 1024));
    }
    seen = ports.Seen();
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[3], seen[0]);
    EXPECT_NE(seen[4], seen[0]);

    // A stop still ends a transfer that waits on a connection it was given again.
    std::atomic<bool> stop{false};
    CInternetSession session;
    session.SetStopFlag(&stop);
    auto file = session.OpenURL(server.Url("/held").c_str());
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(200ms);
        stop = true;
        WakeInternetTransfers();
    });
    const auto started = std::chrono::steady_clock::now();
    try {
        std::string received;
        ReadAll(*file, received);
        ADD_FAILURE() << "read to the end";
    } catch (const CInternetException& failure) {
        EXPECT_EQ(failure.m_kind, InternetError::Stopped) << failure.What();
    }
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << "at once, not by a time-out";
    seen = ports.Seen();
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[5], seen[0]);
    server.Release();
}

TEST_F(InetTest, ConnectionTheServerClosesIsOpenedAgain) {
    Ports ports;
    // Says so: "Connection: close" with every answer.
    server.server.set_keep_alive_max_count(1);
    server.server.Get("/game.bin", [&ports](const httplib::Request& r, httplib::Response& a) {
        ports.Add(r);
        a.set_content("closing", "application/octet-stream");
    });
    // Says nothing, and closes all the same.
    ScriptedServer raw([](const RawRequest&, RawConnection& c) {
        c.Send("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsilent");
    });
    for (const std::string& url : {server.Url("/game.bin"), raw.Url("/game.bin")}) {
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(url + " #" + std::to_string(i));
            CInternetSession session;
            auto file = session.OpenURL(url.c_str());
            std::string received;
            ReadAll(*file, received);
            EXPECT_TRUE(received == "closing" || received == "silent") << received;
        }
    }
    const std::vector<int> seen = ports.Seen();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_NE(seen[1], seen[2]);
    EXPECT_EQ(raw.RequestCount(), 3u) << "one request on each of three connections";
}

TEST_F(InetTest, HttpsKeepsItsConnectionAndIsRedirectedToHttpsOnly) {
    SecureServer secure(env);
    ASSERT_TRUE(secure.Made());
    Ports ports;
    server.server.Get("/plain", [](const httplib::Request&, httplib::Response& a) {
        a.set_content("plain", "text/plain");
    });
    std::string base;
    secure.Server().Get("/game.bin", [&ports](const httplib::Request& r, httplib::Response& a) {
        ports.Add(r);
        a.set_content("secure", "application/octet-stream");
    });
    secure.Server().Get("/to-http", [this](const httplib::Request&, httplib::Response& a) {
        a.set_redirect(server.Url("/plain"));
    });
    secure.Server().Get("/to-https", [&base](const httplib::Request&, httplib::Response& a) {
        a.set_redirect(base + "/game.bin");
    });
    base = secure.Start();
    server.server.Get("/up", [&base](const httplib::Request&, httplib::Response& a) {
        a.set_redirect(base + "/game.bin");
    });
    InternetOptions trusting;
    trusting.caFile = secure.Certificate();

    for (const std::string& url :
         {base + "/game.bin", base + "/game.bin", base + "/to-https", server.Url("/up")}) {
        SCOPED_TRACE(url);
        CInternetSession session;
        session.SetOptions(trusting);
        auto file = session.OpenURL(url.c_str());
        std::string received;
        ReadAll(*file, received);
        EXPECT_EQ(received, "secure");
        EXPECT_EQ(file->GetEffectiveUrl(), base + "/game.bin");
    }
    const std::vector<int> seen = ports.Seen();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[1], seen[0]) << "one TLS connection";
    {
        CInternetSession session;
        session.SetOptions(trusting);
        try {
            session.OpenURL((base + "/to-http").c_str());
            ADD_FAILURE() << "followed";
        } catch (const CInternetException& failure) {
            EXPECT_EQ(failure.m_kind, InternetError::RedirectRefused) << failure.What();
            EXPECT_NE(failure.What().find("from https to plain http"), std::string::npos)
                << failure.What();
        }
    }
    for (const SeenRequest& request : server.Seen()) {
        EXPECT_NE(request.target, "/plain") << "nothing was asked over plain http";
    }
}

TEST_F(InetTest, UntrustedCertificateIsRefused) {
    SecureServer secure(env);
    ASSERT_TRUE(secure.Made());
    secure.Server().Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("secure", "text/plain");
    });
    const std::string base = secure.Start();

    // The server itself works for a client that does not check...
    httplib::SSLClient lax("127.0.0.1", std::stoi(base.substr(base.rfind(':') + 1)));
    lax.enable_server_certificate_verification(false);
    auto answer = lax.Get("/");
    EXPECT_TRUE(answer && answer->status == 200);
    // ...but ours does.
    CInternetSession session;
    EXPECT_THROW(session.OpenURL((base + "/").c_str()), CInternetException);
}

}  // namespace
