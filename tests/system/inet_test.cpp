// The internet layer against real loopback servers.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "system/inet.h"
#include "tests/support/loopback_server.h"
#include "tests/support/pump.h"
#include "tests/support/scratch.h"
#include "tests/transfer/scripted_server.h"

namespace {

using namespace std::chrono_literals;

// The whole body, `chunk` bytes at a time and at most `most` at once: the size of every span the
// sink was given, and their bytes.
std::vector<UINT> ReadAll(CHttpFile& file, std::string& body, UINT chunk = 512, UINT most = 512) {
    std::vector<UINT> counts;
    const bool whole = file.ReadBody(chunk, most, [&](const char* data, UINT count) {
        counts.push_back(count);
        body.append(data, count);
        return true;
    });
    EXPECT_TRUE(whole);
    return counts;
}

// The remote port of each request a server answered, so a test can count its connections.
struct Ports {
    std::mutex lock;
    std::vector<int> seen;

    void Add(const httplib::Request& request) {
        std::lock_guard guard(lock);
        seen.push_back(request.remote_port);
    }
    std::vector<int> Seen() {
        std::lock_guard guard(lock);
        return seen;
    }
};

// A certificate for 127.0.0.1 made for the test, and an https server that uses it.
class SecureServer {
  public:
    explicit SecureServer(const ScratchEnv& env)
        : m_key(env.Path("key.pem")), m_cert(env.Path("cert.pem")) {
        const std::string command =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "
            "/CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
            m_key + "' -out '" + m_cert + "' >/dev/null 2>&1";
        m_made = std::system(command.c_str()) == 0;
    }
    ~SecureServer() {
        if (m_listener.joinable()) {
            CloseInternetConnectionsForTesting();
            m_server->stop();
            m_listener.join();
        }
    }
    bool Made() const { return m_made; }
    const std::string& Certificate() const { return m_cert; }
    // Routes are added to it before Start.
    httplib::SSLServer& Server() {
        if (!m_server) {
            m_server = std::make_unique<httplib::SSLServer>(m_cert.c_str(), m_key.c_str());
        }
        return *m_server;
    }
    std::string Start() {
        const int port = Server().bind_to_any_port("127.0.0.1");
        m_listener = std::thread([this] { m_server->listen_after_bind(); });
        while (!m_server->is_running()) {
            std::this_thread::sleep_for(1ms);
        }
        return "https://127.0.0.1:" + std::to_string(port);
    }

  private:
    std::string m_key;
    std::string m_cert;
    bool m_made = false;
    std::unique_ptr<httplib::SSLServer> m_server;
    std::thread m_listener;
};

class InetTest : public testing::Test {
  protected:
    void TearDown() override {
        SetInternetTimeoutsForTesting(30 * 1000, 60 * 1000);
        SetInternetCaFileForTesting("");
    }

    ScratchEnv env;
    LoopbackServer server;
};

TEST_F(InetTest, BodyComesInWholeChunksStraightToTheSink) {
    const std::string body = PatternBody(1300);
    server.server.Get("/sized", [body](const httplib::Request&, httplib::Response& response) {
        response.set_content(body, "application/octet-stream");
    });
    server.server.Get("/chunked", [body](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider(
            "application/octet-stream", [&](size_t, httplib::DataSink& sink) {
                // Odd pieces: the sink must still be given 512s.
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
    server.server.Get("/empty", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("", "application/octet-stream");
    });

    struct Case {
        const char* path;
        DWORD status;
        std::int64_t length;
        bool encoded;
        std::string body;
        std::vector<UINT> counts;
    };
    const std::vector<Case> cases = {
        {"/sized", 200, 1300, false, body, {512, 512, 276}},
        {"/chunked", 200, -1, false, body, {512, 512, 276}},
        {"/missing", 404, 12, false, "no such game", {12}},
        {"/text", 200, -1, true, body, {512, 512, 276}},
        {"/empty", 200, 0, false, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CInternetSession session;
        auto file = session.OpenURL(server.Url(c.path).c_str(), 1, INTERNET_FLAG_TRANSFER_BINARY);
        DWORD status = 0;
        EXPECT_TRUE(file->QueryInfoStatusCode(status));
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(file->GetContentLength(), c.length);
        EXPECT_EQ(file->IsEncoded(), c.encoded);
        std::string received;
        EXPECT_EQ(ReadAll(*file, received), c.counts);
        EXPECT_EQ(received, c.body);
        std::string after;
        EXPECT_TRUE(ReadAll(*file, after).empty()) << "the end stays the end";

        // Several chunks at a time: whole chunks as far as they are in, the rest at the end, the
        // same bytes.
        auto again = session.OpenURL(server.Url(c.path).c_str(), 1, INTERNET_FLAG_TRANSFER_BINARY);
        std::string inPlace;
        const std::vector<UINT> counts = ReadAll(*again, inPlace, 512, 1024);
        for (std::size_t i = 0; i + 1 < counts.size(); ++i) {
            EXPECT_LE(counts[i], 1024u);
            EXPECT_EQ(counts[i] % 512, 0u) << "a piece of a chunk before the end";
        }
        EXPECT_EQ(inPlace, c.body);
    }
}

TEST_F(InetTest, SinkThatStopsOrThrowsEndsTheTransfer) {
    const std::string body = PatternBody(256 * 1024);
    server.server.Get("/big", [body](const httplib::Request&, httplib::Response& response) {
        response.set_content(body, "application/octet-stream");
    });
    {
        CInternetSession session;
        auto file = session.OpenURL(server.Url("/big").c_str());
        int calls = 0;
        EXPECT_FALSE(file->ReadBody(512, 512, [&](const char*, UINT) {
            ++calls;
            return false;
        }));
        EXPECT_EQ(calls, 1) << "nothing more after the sink said stop";
        EXPECT_FALSE(file->ReadBody(512, 512, [](const char*, UINT) { return true; }));
    }
    {
        CInternetSession session;
        auto file = session.OpenURL(server.Url("/big").c_str());
        std::size_t given = 0;
        EXPECT_THROW(file->ReadBody(512, 4096,
                                    [&](const char*, UINT count) -> bool {
                                        given += count;
                                        if (given > 8192) {
                                            throw std::runtime_error("disk full");
                                        }
                                        return true;
                                    }),
                     std::runtime_error);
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
        EXPECT_THROW(session.OpenURL(server.Url(refused).c_str()), CInternetException);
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
    EXPECT_EQ(received.size() % 512, 0u) << "the piece of a chunk is not given";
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
    SetInternetTimeoutsForTesting(30 * 1000, 1000);
    for (const char* path : {"/stall-body", "/stall-headers"}) {
        SCOPED_TRACE(path);
        CInternetSession session;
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
    SetInternetTimeoutsForTesting(30 * 1000, 1000);
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        stop = false;
        ScriptedServer raw(c.script);
        CInternetSession session;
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

TEST_F(InetTest, RangeIsAskedForByValueAndAnswerHeadersAreGiven) {
    const std::string date = "Wed, 21 Oct 2015 07:28:00 GMT";
    ScriptedServer raw([&](const RawRequest& r, RawConnection& c) {
        if (r.line.find("/ranged") != std::string::npos) {
            c.Send(Head(206, "Partial Content",
                        {"Content-Length: 3", "Content-Range: bytes 7-9/10", "ETag: \"e1\"",
                         "Last-Modified: " + date, "Retry-After: 12"}) +
                   "789");
        } else {
            c.Send(
                Head(503, "Busy Right Now",
                     {"Content-Length: 0", "Content-Encoding: Identity", "Retry-After: " + date}));
        }
    });
    CInternetSession session;
    const ByteRange sameVersion{7, "\"e1\""};
    auto ranged =
        session.OpenURL(raw.Url("/ranged").c_str(), 1, INTERNET_FLAG_TRANSFER_BINARY, &sameVersion);
    std::string value;
    EXPECT_TRUE(ranged->QueryInfo(HTTP_QUERY_STATUS_TEXT, value));
    EXPECT_EQ(value, "Partial Content");
    EXPECT_TRUE(ranged->QueryInfo(HTTP_QUERY_CONTENT_RANGE, value));
    EXPECT_EQ(value, "bytes 7-9/10");
    EXPECT_TRUE(ranged->QueryInfo(HTTP_QUERY_ETAG, value));
    EXPECT_EQ(value, "\"e1\"");
    EXPECT_TRUE(ranged->QueryInfo(HTTP_QUERY_LAST_MODIFIED, value));
    EXPECT_EQ(value, date);
    EXPECT_EQ(ranged->GetRetryAfterSeconds(), 12);
    EXPECT_EQ(ranged->GetContentLength(), 3);
    std::string received;
    ReadAll(*ranged, received);
    EXPECT_EQ(received, "789");

    const ByteRange anyVersion{1234567890123, ""};
    auto unvalidated =
        session.OpenURL(raw.Url("/ranged").c_str(), 1, INTERNET_FLAG_TRANSFER_BINARY, &anyVersion);

    auto busy = session.OpenURL(raw.Url("/busy").c_str());
    EXPECT_TRUE(busy->QueryInfo(HTTP_QUERY_STATUS_TEXT, value));
    EXPECT_EQ(value, "Busy Right Now");
    EXPECT_EQ(busy->GetRetryAfterSeconds(), 0) << "a date gone by asks for no wait";
    EXPECT_FALSE(busy->QueryInfo(HTTP_QUERY_ETAG, value));
    EXPECT_FALSE(busy->IsEncoded()) << "identity is no encoding, in any case";
    EXPECT_EQ(busy->GetContentLength(), 0);

    // A validator that would break the request into two lines is never sent.
    const ByteRange broken{7, "\"e1\"\r\nX-Injected: 1"};
    EXPECT_THROW(
        session.OpenURL(raw.Url("/ranged").c_str(), 1, INTERNET_FLAG_TRANSFER_BINARY, &broken),
        CInternetException);

    const auto seen = raw.Requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].Header("range"), "bytes=7-");
    EXPECT_EQ(seen[0].Header("if-range"), "\"e1\"");
    EXPECT_EQ(seen[0].Header("accept-encoding"), "identity") << "a range is of the plain bytes";
    EXPECT_EQ(seen[1].Header("range"), "bytes=1234567890123-");
    EXPECT_EQ(seen[1].headers.count("if-range"), 0u);
    EXPECT_NE(seen[2].Header("accept-encoding").find("gzip"), std::string::npos);
    EXPECT_EQ(seen[2].headers.count("range"), 0u);
    EXPECT_EQ(seen[2].headers.count("if-range"), 0u);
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
    SetInternetCaFileForTesting(secure.Certificate());

    for (const std::string& url :
         {base + "/game.bin", base + "/game.bin", base + "/to-https", server.Url("/up")}) {
        SCOPED_TRACE(url);
        CInternetSession session;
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
        EXPECT_THROW(session.OpenURL((base + "/to-http").c_str()), CInternetException);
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
