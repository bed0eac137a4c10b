// The internet layer against servers that trouble it: what each failure is called, bodies that
// stall or trickle, the sink told of an idle body, and bodies kept as the server stored them.
#include <gtest/gtest.h>

#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "system/inet.h"
#include "system/inet_trouble.h"
#include "tests/support/loopback_server.h"
#include "tests/support/scratch.h"
#include "tests/system/inet_fixture.h"
#include "tests/transfer/scripted_server.h"

namespace {

using namespace std::chrono_literals;

// The failure opening and reading `url` ends in; fails the test when there is none.
CInternetException FailureOf(CInternetSession& session, const std::string& url) {
    try {
        auto file = session.OpenURL(url.c_str());
        std::string received;
        ReadAll(*file, received);
    } catch (const CInternetException& failure) {
        return failure;
    }
    ADD_FAILURE() << url << " read to the end";
    return CInternetException(0, "");
}

std::string Gzip(const std::string& plain) {
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string packed(deflateBound(&stream, plain.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    stream.avail_in = static_cast<uInt>(plain.size());
    stream.next_out = reinterpret_cast<Bytef*>(packed.data());
    stream.avail_out = static_cast<uInt>(packed.size());
    deflate(&stream, Z_FINISH);
    packed.resize(stream.total_out);
    deflateEnd(&stream);
    return packed;
}

TEST(InetWordsTest, PortAndReasonAreReadFromCurlsWordsAndTheStatusLine) {
    const std::pair<std::string_view, long> ports[] = {
        {"Failed to connect to 127.0.0.1 port 8080 after 0 ms: Couldn't connect", 8080},
        {"Failed to connect to host port 65535", 65535},
        {"Failed to connect to host port 65536 after 1 ms", 0},
        {"Failed to connect to host port x", 0},
        {"Could not resolve host port 80", 0},
    };
    for (const auto& [detail, port] : ports) {
        EXPECT_EQ(PortCurlTried(detail), port) << detail;
    }
    const std::pair<std::string_view, std::string> reasons[] = {
        {"HTTP/1.1 503 Busy here\r\n", "Busy here"},
        {"HTTP/2 404 \r\n", "Not Found"},
        {"HTTP/2 404", "Not Found"},
        {"HTTP/2 4o4", ""},
        {"HTTP/2 1404", ""},
    };
    for (const auto& [line, reason] : reasons) {
        EXPECT_EQ(ReasonPhraseOfStatusLine(line), reason) << line;
    }
}

TEST_F(InetTest, NetworkTroublesAreNamedAsSuch) {
    // An https client meeting a plain http server: the handshake breaks.
    server.server.Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("plain", "text/plain");
    });
    const std::string notTls = "https://127.0.0.1:" + std::to_string(server.Port()) + "/";
    // curl takes 300 KiB of headers, and 100 KiB in one line.
    ScriptedServer bigHeaders([](const RawRequest& r, RawConnection& c) {
        if (r.line.find("/long") != std::string::npos) {
            c.Send(Head(200, "OK", {"X-Filler: " + std::string(200 * 1024, 'f')}));
        } else {
            c.Send(Head(200, "OK",
                        std::vector<std::string>(400, "X-Filler: " + std::string(1000, 'f'))));
        }
    });
    const std::string deadProxy = "http://127.0.0.1:" + std::to_string(RefusingPort());
    struct Case {
        const char* name;
        std::string url;
        const char* proxyVariable;  // set to a proxy that refuses, or null
        InternetError kind;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"a name that does not resolve", "http://no-such-host.invalid/", nullptr,
         InternetError::NameNotResolved, "does not resolve"},
        {"an unreachable proxy", server.Url("/"), "http_proxy", InternetError::ProxyUnreachable,
         "proxy"},
        {"an unreachable https proxy", "https://no-such-host.invalid/", "https_proxy",
         InternetError::ProxyUnreachable, "proxy"},
        {"a broken handshake", notTls, nullptr, InternetError::TlsHandshakeBroke, "TLS"},
        {"headers past the limit", bigHeaders.Url("/many"), nullptr, InternetError::HeadersTooLarge,
         "headers are too large"},
        {"a header line past the limit", bigHeaders.Url("/long"), nullptr,
         InternetError::HeadersTooLarge, "longer than 100 KiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.proxyVariable != nullptr) {
            setenv(c.proxyVariable, deadProxy.c_str(), 1);
        }
        CInternetSession session;
        session.SetOptions(ShortWaits());
        const CInternetException failure = FailureOf(session, c.url);
        EXPECT_EQ(failure.m_kind, c.kind) << failure.What();
        EXPECT_NE(failure.What().find(c.says), std::string::npos) << failure.What();
        if (c.proxyVariable != nullptr) {
            unsetenv(c.proxyVariable);
        }
    }
    {
        SCOPED_TRACE("refused without a proxy");
        CInternetSession session;
        EXPECT_EQ(FailureOf(session, deadProxy + "/").m_kind, InternetError::CannotConnect);
    }
}

TEST_F(InetTest, UntrustedCertificateIsRejectedNotABrokenHandshake) {
    SecureServer secure(env);
    ASSERT_TRUE(secure.Made());
    secure.Server().Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("secure", "text/plain");
    });
    const std::string base = secure.Start();
    CInternetSession session;
    const CInternetException failure = FailureOf(session, base + "/");
    EXPECT_EQ(failure.m_kind, InternetError::CertificateRejected) << failure.What();
    EXPECT_NE(failure.What().find("certificate"), std::string::npos) << failure.What();
}

// A body that sends `piece` bytes every `gap`, `pieces` times.
ScriptedServer::Script Dribble(std::size_t piece, std::chrono::milliseconds gap, int pieces) {
    return [=](const RawRequest&, RawConnection& c) {
        const std::string body = PatternBody(piece * static_cast<std::size_t>(pieces));
        c.Send(Head(200, "OK", {"Content-Length: " + std::to_string(body.size())}));
        for (int i = 0; i < pieces; ++i) {
            if (!c.SendBody(body.substr(piece * static_cast<std::size_t>(i), piece))) {
                return;
            }
            std::this_thread::sleep_for(gap);
        }
    };
}

TEST_F(InetTest, TrickleBelowTheRateStallsWhileASteadyBodyDoesNot) {
    InternetOptions options = ShortWaits(5000);
    options.stallBytesPerSecond = 512;
    options.stallWindowMs = 1000;
    {
        SCOPED_TRACE("100 bytes every 250 ms");
        ScriptedServer slow(Dribble(100, 250ms, 40));
        CInternetSession session;
        session.SetOptions(options);
        const CInternetException failure = FailureOf(session, slow.Url("/"));
        EXPECT_EQ(failure.m_kind, InternetError::Stalled) << failure.What();
        EXPECT_NE(failure.What().find("512 bytes a second"), std::string::npos) << failure.What();
    }
    {
        SCOPED_TRACE("400 bytes every 250 ms, for three windows");
        ScriptedServer steady(Dribble(400, 250ms, 12));
        CInternetSession session;
        session.SetOptions(options);
        auto file = session.OpenURL(steady.Url("/").c_str());
        std::string received;
        ReadAll(*file, received);
        EXPECT_EQ(received, PatternBody(400 * 12));
    }
}

TEST_F(InetTest, SinkHearsOfAnIdleBodyWithNoBytes) {
    ScriptedServer held([](const RawRequest&, RawConnection& c) {
        const std::string body = PatternBody(2048);
        c.Send(Head(200, "OK", {"Content-Length: 2048"}) + body.substr(0, 1024));
        std::this_thread::sleep_for(1200ms);
        c.SendBody(body.substr(1024));
    });
    CInternetSession session;
    session.SetOptions(ShortWaits(5000));
    auto file = session.OpenURL(held.Url("/").c_str());
    std::string received;
    int idle = 0;
    std::size_t beforeIdle = 0;
    auto lastBytes = std::chrono::steady_clock::now();
    std::chrono::milliseconds quietBeforeIdle{0};
    EXPECT_TRUE(file->ReadBody(512, 4096, [&](const char* data, UINT count) {
        EXPECT_NE(data, nullptr);
        const auto now = std::chrono::steady_clock::now();
        if (count == 0 && idle++ == 0) {
            beforeIdle = received.size();
            quietBeforeIdle =
                std::chrono::duration_cast<std::chrono::milliseconds>(now - lastBytes);
        }
        if (count > 0) {
            lastBytes = now;
        }
        received.append(data, count);
        return true;
    }));
    EXPECT_EQ(received, PatternBody(2048));
    EXPECT_EQ(beforeIdle, 1024u) << "the bytes in hand came before the idle call";
    // Told as soon as the network has nothing more in hand, so it can write out what it gathered
    // before the loop sleeps; not again while nothing new came (no timer wakes it for that).
    EXPECT_EQ(idle, 1);
    EXPECT_LT(quietBeforeIdle.count(), 250);
}

TEST_F(InetTest, BodyIsKeptAsStoredWhenDecodingIsOff) {
    const std::string plain = PatternBody(64 * 1024);
    const std::string packed = Gzip(plain);
    // curl decodes every coding named, so a body is encoded when any of its headers names one.
    const std::vector<std::vector<std::string>> labels = {
        {"Content-Encoding: gzip"},
        {"Content-Encoding: identity", "Content-Encoding: gzip"},
        {"Content-Encoding: gzip", "Content-Encoding: identity"},
    };
    ScriptedServer labelled([&](const RawRequest& r, RawConnection& c) {
        // A static server that labels a .tar.gz as gzip-encoded, whatever was asked.
        std::vector<std::string> headers = {"Content-Length: " + std::to_string(packed.size()),
                                            "Content-Type: application/x-tar"};
        const std::size_t label = r.line.find("/2/") != std::string::npos   ? 2
                                  : r.line.find("/1/") != std::string::npos ? 1
                                                                            : 0;
        headers.insert(headers.end(), labels[label].begin(), labels[label].end());
        c.Send(Head(200, "OK", headers) + packed);
    });
    for (std::size_t label = 0; label < labels.size(); ++label) {
        for (bool decode : {false, true}) {
            SCOPED_TRACE(std::string(decode ? "decoded, " : "as stored, ") + labels[label].front());
            CInternetSession session;
            session.SetDecodeBodies(decode);
            session.SetBodyLimit(1024 * 1024);
            const std::string path = "/" + std::to_string(label) + "/game.tar.gz";
            auto file = session.OpenURL(labelled.Url(path).c_str());
            EXPECT_EQ(file->IsEncoded(), decode);
            EXPECT_EQ(file->GetContentLength(),
                      decode ? -1 : static_cast<std::int64_t>(packed.size()));
            std::string received;
            ReadAll(*file, received, 512, 64 * 1024);
            EXPECT_TRUE(received == (decode ? plain : packed)) << received.size() << " bytes";
        }
    }
    const std::vector<RawRequest> seen = labelled.Requests();
    ASSERT_EQ(seen.size(), 2 * labels.size());
    EXPECT_EQ(seen[0].headers.count("accept-encoding"), 0u) << "no encoding asked for";
    EXPECT_NE(seen[1].Header("accept-encoding").find("gzip"), std::string::npos);
}

}  // namespace
