// The internet layer against real loopback servers.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "system/inet.h"
#include "tests/support/loopback_server.h"
#include "tests/support/pump.h"
#include "tests/support/scratch.h"
#include "tests/transfer/scripted_server.h"

namespace {

using namespace std::chrono_literals;

// Every read's count until the end, `count` bytes at a time, and the bytes they gave.
std::vector<UINT> ReadAll(CHttpFile& file, std::string& body, UINT count = 512) {
    std::vector<UINT> counts;
    for (int guard = 0; guard < 100000; ++guard) {
        const char* data = nullptr;
        UINT got = file.ReadInPlace(data, count, count);
        counts.push_back(got);
        if (got == 0) {
            break;
        }
        body.append(data, got);
    }
    return counts;
}

class InetTest : public testing::Test {
  protected:
    ScratchEnv env;
    LoopbackServer server;
};

TEST_F(InetTest, ReadFillsEachCountUntilTheEndThenGivesZero) {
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
                sink.done();
                return true;
            });
    });
    server.server.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
        response.status = 404;
        response.set_content("no such game", "application/octet-stream");
    });
    // The server compresses text for a client that offers encodings; what is read is the text.
    server.server.Get("/text", [body](const httplib::Request&, httplib::Response& response) {
        response.set_content(body, "text/plain");
    });

    struct Case {
        const char* path;
        DWORD status;
        std::int64_t length;
        std::string body;
        std::vector<UINT> counts;
    };
    const std::vector<Case> cases = {
        {"/sized", 200, 1300, body, {512, 512, 276, 0}},
        {"/chunked", 200, -1, body, {512, 512, 276, 0}},
        {"/missing", 404, 12, "no such game", {12, 0}},
        {"/text", 200, -1, body, {512, 512, 276, 0}},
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
        const char* end = nullptr;
        EXPECT_EQ(file->ReadInPlace(end, 1, 1), 0u) << "the end stays the end";

        // Several chunks at a time: whole chunks as far as they are in, the rest at the end, the
        // same bytes.
        auto again = session.OpenURL(server.Url(c.path).c_str(), 1, INTERNET_FLAG_TRANSFER_BINARY);
        std::string inPlace;
        for (int guard = 0; guard < 100000; ++guard) {
            const char* data = nullptr;
            const UINT got = again->ReadInPlace(data, 512, 1024);
            if (got == 0) {
                break;
            }
            EXPECT_LE(got, 1024u);
            if (inPlace.size() + got < c.body.size()) {
                EXPECT_EQ(got % 512, 0u) << "a piece of a chunk before the end";
            }
            inPlace.append(data, got);
        }
        EXPECT_EQ(inPlace, c.body);
    }
}

TEST_F(InetTest, OpenReturnsOnceHeadersAreInWithoutWaitingForTheBody) {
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
    server.Release();
    std::string received;
    ReadAll(*file, received);
    EXPECT_EQ(received, "hello");
    EXPECT_TRUE(*heldBack) << "the body went out only after the release, so Open did not wait";
}

TEST_F(InetTest, RedirectsAreFollowedUpToTenHops) {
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
        std::string received;
        ReadAll(*file, received);
        EXPECT_EQ(received, "arrived");
    }
    for (const char* refused : {"/hop/11", "/loop", "/to-file"}) {
        SCOPED_TRACE(refused);
        CInternetSession session;
        EXPECT_THROW(session.OpenURL(server.Url(refused).c_str()), CInternetException);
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
        CInternetSession session("Agent 7");
        auto file = session.OpenURL(server.Url("/").c_str(), 1, INTERNET_FLAG_TRANSFER_BINARY);
    }
    auto seen = server.Seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].Header("User-Agent"), program_invocation_short_name);
    EXPECT_EQ(seen[0].Header("Cache-Control"), "no-cache");
    EXPECT_EQ(seen[0].Header("Pragma"), "no-cache");
    EXPECT_EQ(seen[1].Header("User-Agent"), "Agent 7");
    EXPECT_FALSE(seen[1].headers.count("Cache-Control") || seen[1].headers.count("Pragma"));
}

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
    EXPECT_LE(received.size(), 1000u);
}

TEST_F(InetTest, StalledServerFailsAfterTheReceiveTimeout) {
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
        session.SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, 1000);
        auto started = std::chrono::steady_clock::now();
        EXPECT_THROW(
            {
                auto file = session.OpenURL(server.Url(path).c_str());
                std::string received;
                ReadAll(*file, received);
            },
            CInternetException);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 15s) << "failed by the time-out";
    }
}

struct KindCase {
    const char* name;
    ScriptedServer::Script script;
    bool failsOnOpen;  // else on reading the body
    InternetError kind;
};

// What each kind of trouble is called, so the worker can tell a passing one from a lasting one.
TEST_F(InetTest, FailuresSayWhatKindTheyAre) {
    std::atomic<bool> stop{false};
    const std::string body = PatternBody(4096);
    const std::string length = "Content-Length: " + std::to_string(body.size());
    const std::vector<KindCase> cases = {
        {"reset before the headers", [](const RawRequest&, RawConnection& c) { c.Reset(); }, true,
         InternetError::ConnectionReset},
        {"closed without a word", [](const RawRequest&, RawConnection&) {}, true,
         InternetError::EmptyReply},
        {"headers never come", [](const RawRequest&, RawConnection& c) { c.Hold(); }, true,
         InternetError::TimedOut},
        {"two lengths",
         [&](const RawRequest&, RawConnection& c) {
             c.Send(Head(200, "OK", {length, "Content-Length: 12"}) + body);
         },
         true, InternetError::BadAnswer},
        {"body cut short",
         [&](const RawRequest&, RawConnection& c) {
             c.Send(Head(200, "OK", {length}) + body.substr(0, 1000));
         },
         false, InternetError::BodyCutShort},
        {"body stalls",
         [&](const RawRequest&, RawConnection& c) {
             c.Send(Head(200, "OK", {length}) + body.substr(0, 1000));
             c.Hold();
         },
         false, InternetError::TimedOut},
        {"body reset",
         [&](const RawRequest&, RawConnection& c) {
             c.Send(Head(200, "OK", {length}) + body.substr(0, 1000));
             c.Reset();
         },
         false, InternetError::ConnectionReset},
        {"unknown encoding",
         [&](const RawRequest&, RawConnection& c) {
             c.Send(Head(200, "OK", {length, "Content-Encoding: x-unheard-of"}) + body);
         },
         false, InternetError::BadAnswer},
        {"stop while the headers are awaited",
         [&](const RawRequest&, RawConnection& c) {
             stop = true;
             WakeInternetTransfers();
             c.Hold();
         },
         true, InternetError::Stopped},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        stop = false;
        ScriptedServer raw(c.script);
        CInternetSession session;
        session.SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, 1000);
        session.SetStopFlag(&stop);
        std::unique_ptr<CHttpFile> file;
        try {
            file = session.OpenURL(raw.Url("/x").c_str());
            EXPECT_FALSE(c.failsOnOpen) << "opened";
            std::string received;
            ReadAll(*file, received);
            ADD_FAILURE() << "read to the end";
        } catch (const CInternetException& failure) {
            EXPECT_EQ(file == nullptr, c.failsOnOpen) << failure.What();
            EXPECT_EQ(failure.m_kind, c.kind) << failure.What();
            EXPECT_FALSE(failure.What().empty());
        }
    }
    {
        SCOPED_TRACE("refused");
        CInternetSession session;
        const std::string url = "http://127.0.0.1:" + std::to_string(RefusingPort()) + "/";
        try {
            session.OpenURL(url.c_str());
            ADD_FAILURE() << "opened";
        } catch (const CInternetException& failure) {
            EXPECT_EQ(failure.m_kind, InternetError::CannotConnect) << failure.What();
        }
    }
    {
        SCOPED_TRACE("stopped before the start");
        stop = true;
        ScriptedServer raw([](const RawRequest&, RawConnection&) {});
        CInternetSession session;
        session.SetStopFlag(&stop);
        try {
            session.OpenURL(raw.Url("/x").c_str());
            ADD_FAILURE() << "opened";
        } catch (const CInternetException& failure) {
            EXPECT_EQ(failure.m_kind, InternetError::Stopped);
        }
        PumpFor(50);
        EXPECT_EQ(raw.RequestCount(), 0u) << "nothing was asked";
    }
}

TEST_F(InetTest, AnswerHeadersAndRequestLinesOfTheCaller) {
    const std::string date = "Wed, 21 Oct 2015 07:28:00 GMT";
    ScriptedServer raw([&](const RawRequest& r, RawConnection& c) {
        if (r.line.find("/ranged") != std::string::npos) {
            c.Send(Head(206, "Partial Content",
                        {"Content-Length: 3", "Content-Range: bytes 7-9/10", "ETag: \"e1\"",
                         "Last-Modified: " + date, "Retry-After: 12"}) +
                   "789");
        } else {
            c.Send(Head(503, "Busy Right Now", {"Content-Length: 0", "Retry-After: " + date}));
        }
    });
    CInternetSession session;
    const char* lines = "Range: bytes=7-\r\nIf-Range: \"e1\"\r\nX-Junk: 1";
    auto ranged = session.OpenURL(raw.Url("/ranged").c_str(), 1, INTERNET_FLAG_TRANSFER_BINARY,
                                  lines, static_cast<DWORD>(std::strlen(lines) - 10));
    std::string value;
    EXPECT_TRUE(ranged->QueryInfo(HTTP_QUERY_STATUS_TEXT, value));
    EXPECT_EQ(value, "Partial Content");
    EXPECT_TRUE(ranged->QueryInfo(HTTP_QUERY_CONTENT_RANGE, value));
    EXPECT_EQ(value, "bytes 7-9/10");
    EXPECT_TRUE(ranged->QueryInfo(HTTP_QUERY_ETAG, value));
    EXPECT_EQ(value, "\"e1\"");
    EXPECT_TRUE(ranged->QueryInfo(HTTP_QUERY_LAST_MODIFIED, value));
    EXPECT_EQ(value, date);
    EXPECT_FALSE(ranged->QueryInfo(HTTP_QUERY_CONTENT_ENCODING, value));
    EXPECT_EQ(value, "");
    EXPECT_EQ(ranged->GetRetryAfterSeconds(), 12);
    EXPECT_EQ(ranged->GetContentLength(), 3);

    auto busy = session.OpenURL(raw.Url("/busy").c_str());
    EXPECT_TRUE(busy->QueryInfo(HTTP_QUERY_STATUS_TEXT, value));
    EXPECT_EQ(value, "Busy Right Now");
    EXPECT_EQ(busy->GetRetryAfterSeconds(), 0) << "a date gone by asks for no wait";
    EXPECT_FALSE(busy->QueryInfo(HTTP_QUERY_ETAG, value));

    const auto seen = raw.Requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].Header("range"), "bytes=7-");
    EXPECT_EQ(seen[0].Header("if-range"), "\"e1\"");
    EXPECT_EQ(seen[0].headers.count("x-junk"), 0u) << "beyond the given length";
    EXPECT_EQ(seen[0].Header("accept-encoding"), "identity") << "a range is of the plain bytes";
    EXPECT_NE(seen[1].Header("accept-encoding").find("gzip"), std::string::npos);
    EXPECT_EQ(seen[1].headers.count("range"), 0u);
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
    int port = secure.bind_to_any_port("127.0.0.1");
    std::thread listener([&] { secure.listen_after_bind(); });
    while (!secure.is_running()) {
        std::this_thread::sleep_for(1ms);
    }

    // The server itself works for a client that does not check...
    httplib::SSLClient lax("127.0.0.1", port);
    lax.enable_server_certificate_verification(false);
    auto answer = lax.Get("/");
    EXPECT_TRUE(answer && answer->status == 200);
    // ...but ours does.
    CInternetSession session;
    std::string url = "https://127.0.0.1:" + std::to_string(port) + "/";
    EXPECT_THROW(session.OpenURL(url.c_str()), CInternetException);

    secure.stop();
    listener.join();
}

}  // namespace
