// The internet layer against real loopback servers: requests, answers, bodies, failures.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "system/inet.h"
#include "tests/support/loopback_server.h"
#include "tests/support/pump.h"
#include "tests/support/scratch.h"
#include "tests/system/inet_fixture.h"
#include "tests/transfer/scripted_server.h"

namespace {

using namespace std::chrono_literals;

// Each case is opened twice. The first read takes one chunk at a time, so the exact span sizes can
// be checked; the second allows two chunks at once, where the sizes depend on how much has
// arrived, so only limits and the bytes are checked.
TEST_F(InetTest, BodyComesInWholeChunksStraightToTheSink) {
    // 1300 is two chunks of 512 and a rest of 276, so a body that does not end on a chunk boundary
    // is covered.
    const std::string body = PatternBody(1300);
    // Sent as application/octet-stream, which httplib does not compress, so the length announced
    // is the body's own 1300.
    server.server.Get("/sized", [body](const httplib::Request&, httplib::Response& response) {
        response.set_content(body, "application/octet-stream");
    });
    server.server.Get("/chunked", [body](const httplib::Request&, httplib::Response& response) {
        // httplib runs the provider after the handler has returned. Its reference is to the copy
        // of the body held in the handler's closure, which lives as long as the route, not to a
        // local of the handler.
        response.set_chunked_content_provider(
            "application/octet-stream", [&](size_t, httplib::DataSink& sink) {
                // Odd pieces: the sink must still be given 512s.
                for (std::size_t at = 0; at < body.size(); at += 100) {
                    // No chunk ends where a piece does: the first 512 bytes are five pieces and 12
                    // bytes of the sixth, so spans of 512 can only come from joining and splitting
                    // pieces.
                    sink.write(body.data() + at, std::min<std::size_t>(100, body.size() - at));
                }
                // Ends the chunked body. Without it httplib would call the provider again and the
                // same bytes would follow once more.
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

    // What one path must give: a `length` of -1 means that the size of the body is not known
    // beforehand, and `counts` are the spans of the first read, one chunk at a time.
    struct Case {
        const char* path;
        DWORD status;
        std::int64_t length;
        bool encoded;
        std::string body;
        std::vector<UINT> counts;
    };
    // The length is unknown for /chunked, which announces none, and for /text, where a length
    // header would count compressed bytes rather than the 1300 that are read. /missing shows that
    // an error answer opens normally and that its 12 byte text can be read like any other body.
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
        // Reading again at the end must succeed and give no bytes. ReadAll itself also expects
        // ReadBody to return true here.
        EXPECT_TRUE(ReadAll(*file, after).empty()) << "the end stays the end";

        // Several chunks at a time: whole chunks as far as they are in, the rest at the end, the
        // same bytes.
        auto again = session.OpenURL(server.Url(c.path).c_str(), 1, INTERNET_FLAG_TRANSFER_BINARY);
        std::string inPlace;
        // The 1300 bytes may come as 1024 and 276, or as 512, 512 and 276; both are right.
        const std::vector<UINT> counts = ReadAll(*again, inPlace, 512, 1024);
        // The last span is left out because it may hold the rest. The test is written as i + 1 <
        // size, since /empty gives no spans and size() - 1 would wrap round to a huge number.
        for (std::size_t i = 0; i + 1 < counts.size(); ++i) {
            EXPECT_LE(counts[i], 1024u);
            EXPECT_EQ(counts[i] % 512, 0u) << "a piece of a chunk before the end";
        }
        EXPECT_EQ(inPlace, c.body);
    }
}

// The two ways a sink can end a transfer differ for the caller: returning false makes ReadBody
// return false, while an exception passes through ReadBody as it is.
TEST_F(InetTest, SinkThatStopsOrThrowsEndsTheTransfer) {
    // Far more than the sinks below accept, so there is still body to come when they stop.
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
        // A stopped transfer cannot be taken up again: even a sink that accepts everything gets
        // false, so the rest of the body is not mistaken for a complete one.
        EXPECT_FALSE(file->ReadBody(512, 512, [](const char*, UINT) { return true; }));
    }
    {
        CInternetSession session;
        auto file = session.OpenURL(server.Url("/big").c_str());
        std::size_t given = 0;
        EXPECT_THROW(file->ReadBody(512, 4096,
                                    [&](const char*, UINT count) -> bool {
                                        given += count;
                                        // With at most 4096 bytes in a span, two full spans make
                                        // exactly 8192 and pass. The throw therefore comes at the
                                        // third call or later, in the middle of a running
                                        // transfer.
                                        if (given > 8192) {
                                            throw std::runtime_error("disk full");
                                        }
                                        return true;
                                    }),
                     std::runtime_error);
    }
}

TEST_F(InetTest, OpenReturnsOnceHeadersAreInWithoutWaitingForTheBody) {
    // Written on the server's thread and read on the test's, hence atomic. The provider shares
    // ownership, so the flag stays alive for as long as the provider can write to it.
    auto heldBack = std::make_shared<std::atomic<bool>>(false);
    server.server.Get(
        "/slow", [this, heldBack](const httplib::Request&, httplib::Response& response) {
            // The length of 5 is given up front, so httplib can send the headers before it first
            // calls the provider, which then holds the body back.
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
    // Must come after the checks on the headers and before the read. If OpenURL waited for the
    // body, this line would not be reached while the provider was still waiting for it.
    server.Release();
    std::string received;
    ReadAll(*file, received);
    EXPECT_EQ(received, "hello");
    // The provider stores the flag before it writes "hello", so once those bytes are read the flag
    // has its final value.
    EXPECT_TRUE(*heldBack) << "the body went out only after the release, so Open did not wait";
}

// Two requests that differ in agent and in the reload flag: only the one with INTERNET_FLAG_RELOAD
// may carry the two no-cache headers.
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
    // Stops the test here if a request is missing, as the lines below index both entries. The
    // opens ran one after the other, so the entries are in that order.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "GET");
    // glibc's name of the running program without its folder, so the expected agent follows the
    // test binary's name.
    EXPECT_EQ(seen[0].Header("User-Agent"), program_invocation_short_name);
    EXPECT_EQ(seen[0].Header("Cache-Control"), "no-cache");
    EXPECT_EQ(seen[0].Header("Pragma"), "no-cache");
    EXPECT_EQ(seen[1].Header("User-Agent"), "Agent 7");
    EXPECT_FALSE(seen[1].headers.count("Cache-Control") || seen[1].headers.count("Pragma"));
}

// A body that ends early must be an error. If ReadBody simply returned, the caller would take a
// truncated file for a whole one.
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
    // Of the 1000 bytes sent, one chunk of 512 may reach the sink and the remaining 488 may not.
    // The two checks together thus allow 0 or 512 bytes received.
    EXPECT_EQ(received.size() % 512, 0u) << "the piece of a chunk is not given";
}

// The wait is limited in both phases: while the headers are awaited, and after the body has begun
// to arrive.
TEST_F(InetTest, StalledServerFailsAfterTheReceiveTimeout) {
    server.server.Get("/stall-body", [this](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(4096, "application/octet-stream",
                                      [this](size_t, size_t, httplib::DataSink& sink) {
                                          // One whole chunk goes out before the silence, so this
                                          // transfer has made progress when it stalls.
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
        session.SetOptions(ShortWaits());
        auto started = std::chrono::steady_clock::now();
        // Open and read stand in one block because the two paths fail at different steps:
        // /stall-headers in OpenURL, /stall-body in ReadAll.
        EXPECT_THROW(
            {
                auto file = session.OpenURL(server.Url(path).c_str());
                std::string received;
                ReadAll(*file, received);
            },
            CInternetException);
        // ShortWaits sets a receive timeout of 1000 ms. The limit of 15 s leaves room for a slow
        // machine and still shows that the short wait was the one used.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 15s) << "failed by the time-out";
    }
}

// One kind of trouble: what the server does with the connection, the step at which the client must
// notice it, and the name the failure must have.
struct KindCase {
    const char* name;
    ScriptedServer::Script script;
    bool failsOnOpen;  // else on reading the body
    InternetError kind;
};

// What each kind of trouble is called, so the worker can tell a passing one from a lasting one.
TEST_F(InetTest, FailuresSayWhatKindTheyAre) {
    // Shared by the scripts, which change it while the test's thread is inside OpenURL, and by the
    // sessions, which are given its address. It is declared ahead of them all so that it outlives
    // them.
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
             // The headers claim both 4096 and 12 bytes. With no way to tell where the body ends,
             // the answer is refused on opening.
             c.Send(Head(200, "OK", {length, "Content-Length: 12"}) + body);
         },
         true, InternetError::BadAnswer},
        {"body cut short",
         [&](const RawRequest&, RawConnection& c) {
             // This case and the next two send the same 1000 of 4096 bytes and differ only in what
             // follows: the script returning closes the connection (BodyCutShort), Hold keeps it
             // open and silent (Stalled), and Reset breaks it off (ConnectionReset).
             c.Send(Head(200, "OK", {length}) + body.substr(0, 1000));
         },
         false, InternetError::BodyCutShort},
        {"body stalls",
         [&](const RawRequest&, RawConnection& c) {
             c.Send(Head(200, "OK", {length}) + body.substr(0, 1000));
             c.Hold();
         },
         false, InternetError::Stalled},
        {"body reset",
         [&](const RawRequest&, RawConnection& c) {
             c.Send(Head(200, "OK", {length}) + body.substr(0, 1000));
             c.Reset();
         },
         false, InternetError::ConnectionReset},
        {"unknown encoding",
         [&](const RawRequest&, RawConnection& c) {
             // The headers are well formed, so OpenURL succeeds; the encoding nobody can decode
             // only matters once the body is read.
             c.Send(Head(200, "OK", {length, "Content-Encoding: x-unheard-of"}) + body);
         },
         false, InternetError::BadAnswer},
        {"stop while the headers are awaited",
         [&](const RawRequest&, RawConnection& c) {
             // The flag is set before the wake-up. The other way round, a transfer could wake,
             // find the flag still false and go back to waiting. Hold then keeps the connection
             // open, so that a close cannot be what ends the wait.
             stop = true;
             WakeInternetTransfers();
             c.Hold();
         },
         true, InternetError::Stopped},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, since a script may have left it set and the next transfer would
        // then end as Stopped.
        stop = false;
        ScriptedServer raw(c.script);
        CInternetSession session;
        session.SetOptions(ShortWaits());
        session.SetStopFlag(&stop);
        // Declared outside the try block so that the handler can see how far things got: still
        // null means that OpenURL threw, otherwise the failure came from reading.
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
        // Needs no script, as nothing accepts the connection at all.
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
        // Set before OpenURL is called, unlike the case above where the stop arrives during the
        // wait for headers.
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
        // Gives a request that went out after all some time to arrive, so that a count of 0 means
        // something.
        PumpFor(50);
        EXPECT_EQ(raw.RequestCount(), 0u) << "nothing was asked";
    }
}

TEST_F(InetTest, RangeIsAskedForByValueAndAnswerHeadersAreGiven) {
    const std::string date = "Wed, 21 Oct 2015 07:28:00 GMT";
    // One server for all the requests: paths with /ranged get a partial answer with every header
    // the test asks about, anything else gets a 503 with its own reason phrase and a Retry-After
    // in the date form.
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
    // Start at byte 7, and only if the entity tag is still "e1". The quotes are part of the tag
    // and must reach the If-Range header unchanged.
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
    // The length is that of the part, bytes 7 to 9, and not the 10 of the whole that Content-Range
    // names.
    EXPECT_EQ(ranged->GetContentLength(), 3);
    std::string received;
    ReadAll(*ranged, received);
    EXPECT_EQ(received, "789");

    // An offset too big for 32 bits, to show that it is not cut down on its way into the header.
    // The empty validator means that no If-Range is sent. The script still answers with bytes 7-9,
    // as only the request matters here.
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
    // Four opens but three requests: the one with the broken validator failed before anything
    // reached the server.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].Header("range"), "bytes=7-");
    EXPECT_EQ(seen[0].Header("if-range"), "\"e1\"");
    EXPECT_EQ(seen[0].Header("accept-encoding"), "identity") << "a range is of the plain bytes";
    EXPECT_EQ(seen[1].Header("range"), "bytes=1234567890123-");
    EXPECT_EQ(seen[1].headers.count("if-range"), 0u);
    // Without a range the client offers compression again, so asking for identity is tied to the
    // range and not to the session.
    EXPECT_NE(seen[2].Header("accept-encoding").find("gzip"), std::string::npos);
    EXPECT_EQ(seen[2].headers.count("range"), 0u);
    EXPECT_EQ(seen[2].headers.count("if-range"), 0u);
}

}  // namespace
