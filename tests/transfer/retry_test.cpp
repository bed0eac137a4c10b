// Transient failures against servers that misbehave on purpose: retries before the first byte,
// resumes after a break, parts left by an earlier run, a stop in every state a worker waits in,
// and the line a failed transfer writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/game_list.h"
#include "system/inet.h"
#include "system/thread.h"
#include "system/xattr.h"
#include "tests/support/loopback_server.h"
#include "tests/support/pump.h"
#include "tests/support/scratch.h"
#include "tests/transfer/range_server.h"
#include "tests/transfer/scripted_server.h"
#include "tests/transfer/worker_run.h"
#include "transfer/retry_policy.h"
#include "transfer/stop_flag.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRecord = 5;
constexpr int kSizeKb = 100;
const std::string kBody = PatternBody(kSizeKb * 1024);
const std::string kHalf = std::to_string(kBody.size() / 2);
const Version kV1{kBody, "\"v1\"", ""};

// Another version of the same resource: as long, other bytes.
std::string OtherVersion() {
    std::string body = kBody;
    std::reverse(body.begin(), body.end());
    return body;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr auto kStopBound = 1000ms;  // a sanitizer slows every step it watches
#else
constexpr auto kStopBound = 200ms;
#endif

class RetryTest : public testing::Test {
  protected:
    void SetUp() override {
        g_stopRequested = false;
        g_gameList = CGameList();
        SetInternetTimeoutsForTesting(5000, 1000);
        SetRetryDelaysForTesting(20, 40);
    }
    void TearDown() override {
        g_stopRequested = false;
        SetInternetTimeoutsForTesting(30 * 1000, 60 * 1000);
        SetRetryDelaysForTesting(1000, 3000);
    }

    std::string Target() const { return env.TempDir() + "game.bin"; }
    std::string Part() const { return env.TempDir() + "game.bin.part"; }
    bool KeepsAttributes() {
        const std::string probe = env.Path("probe");
        WriteFile(probe, "");
        SetResumeValidator(probe.c_str(), "x");
        return GetResumeValidator(probe.c_str()) == "x";
    }

    LPARAM Fetch(const std::string& url, int sizeKb = kSizeKb) {
        SetRecord(kRecord, url, "game.bin", sizeKb);
        if (!RunWorker(log, kRecord)) {
            return -1;
        }
        return log.Outcome(kRecord);
    }

    ScratchEnv env;
    NoticeLog log;
};

// --- retries and resumes ----------------------------------------------------------------------

struct RetryRun {
    ScriptedServer& server;
    Clock::duration elapsed;
};

struct RetryCase {
    const char* name;
    ScriptedServer::Script script;
    LPARAM outcome;
    std::size_t requests;
    std::string file;  // what a completed transfer stores
    std::function<void(RetryRun&)> check = nullptr;
    bool userDelays = false;  // the 1 s and 3 s the user gets, not the shortened ones
};

void PrintTo(const RetryCase& c, std::ostream* out) {
    *out << c.name;
}

class RetryTable : public RetryTest, public testing::WithParamInterface<RetryCase> {};

TEST_P(RetryTable, EndsAsDecided) {
    const RetryCase& c = GetParam();
    if (c.userDelays) {
        SetRetryDelaysForTesting(1000, 3000);
    }
    ScriptedServer server(c.script);
    const auto started = Clock::now();
    EXPECT_EQ(Fetch(server.Url("/game.bin")), c.outcome);
    RetryRun run{server, Clock::now() - started};

    EXPECT_EQ(server.RequestCount(), c.requests);
    if (c.outcome == TRANSFER_COMPLETED) {
        EXPECT_TRUE(ReadFile(Target()) == c.file) << "the stored file is not the resource";
    } else {
        EXPECT_FALSE(FileExists(Target()));
    }
    EXPECT_FALSE(FileExists(Part()));
    if (c.check) {
        c.check(run);
    }
}

const RetryCase kRetryCases[] = {
    {"ServiceUnavailableThenWhole",
     [](const RawRequest& r, RawConnection& c) {
         if (r.number == 0) {
             Status(c, 503, "Service Unavailable");
         } else {
             Answer(r, c, kV1);
         }
     },
     TRANSFER_COMPLETED, 2, kBody},
    {"ResetBeforeTheHeadersThenWhole",
     [](const RawRequest& r, RawConnection& c) {
         if (r.number == 0) {
             c.Reset();
         } else {
             Answer(r, c, kV1);
         }
     },
     TRANSFER_COMPLETED, 2, kBody},
    {"EmptyReplyThenWhole",
     [](const RawRequest& r, RawConnection& c) {
         if (r.number > 0) {
             Answer(r, c, kV1);
         }
     },
     TRANSFER_COMPLETED, 2, kBody},
    {"HeadersTimeOutThenWhole",
     [](const RawRequest& r, RawConnection& c) {
         if (r.number == 0) {
             c.Hold();  // until the client gives up on it
         } else {
             Answer(r, c, kV1);
         }
     },
     TRANSFER_COMPLETED, 2, kBody},
    {"ServiceUnavailableThreeTimes",
     [](const RawRequest&, RawConnection& c) { Status(c, 503, "Service Unavailable"); },
     TRANSFER_FAILED, 3, "",
     [](RetryRun& run) {
         // Waits of 1 s and 3 s between the three requests.
         const auto requests = run.server.Requests();
         ASSERT_EQ(requests.size(), 3u);
         EXPECT_GE(requests[1].arrived - requests[0].arrived, 950ms);
         EXPECT_GE(requests[2].arrived - requests[1].arrived, 2950ms);
         EXPECT_GE(run.elapsed, 3900ms);
         EXPECT_LT(run.elapsed, 30s);
     },
     true},
    {"NotFoundAtOnce", [](const RawRequest&, RawConnection& c) { Status(c, 404, "Not Found"); },
     TRANSFER_FAILED, 1, ""},
    {"RetryAfterTwoSeconds",
     [](const RawRequest& r, RawConnection& c) {
         if (r.number == 0) {
             Status(c, 503, "Service Unavailable", {"Retry-After: 2"});
         } else {
             Answer(r, c, kV1);
         }
     },
     TRANSFER_COMPLETED, 2, kBody,
     [](RetryRun& run) {
         const auto requests = run.server.Requests();
         ASSERT_EQ(requests.size(), 2u);
         EXPECT_GE(requests[1].arrived - requests[0].arrived, 1950ms);
         EXPECT_LT(requests[1].arrived - requests[0].arrived, 20s);
     }},
    {"CutHalfWayThenTheRest",
     [](const RawRequest& r, RawConnection& c) {
         Answer(r, c, kV1, r.number == 0 ? kBody.size() / 2 : std::string::npos);
     },
     TRANSFER_COMPLETED, 2, kBody,
     [](RetryRun& run) {
         const auto requests = run.server.Requests();
         ASSERT_EQ(requests.size(), 2u);
         EXPECT_EQ(RangeStart(requests[0]), -1);
         const long long from = RangeStart(requests[1]);
         EXPECT_GT(from, 0);
         EXPECT_LE(from, static_cast<long long>(kBody.size() / 2));
         EXPECT_EQ(requests[1].Header("if-range"), "\"v1\"");
         EXPECT_LT(run.server.BodyBytesServed(), kBody.size() * 3 / 2);
     }},
    {"CutHalfWayWithOnlyADate",
     [](const RawRequest& r, RawConnection& c) {
         Answer(r, c, {kBody, "", "Mon, 02 Jan 2023 10:00:00 GMT"},
                r.number == 0 ? kBody.size() / 2 : std::string::npos);
     },
     TRANSFER_COMPLETED, 2, kBody,
     [](RetryRun& run) {
         const auto requests = run.server.Requests();
         ASSERT_EQ(requests.size(), 2u);
         EXPECT_GT(RangeStart(requests[1]), 0);
         EXPECT_EQ(requests[1].Header("if-range"), "Mon, 02 Jan 2023 10:00:00 GMT");
     }},
    {"StallHalfWayThenTheRest",
     [](const RawRequest& r, RawConnection& c) {
         if (r.number == 0) {
             Answer(r, c, kV1, kBody.size() / 2);
             c.Hold();  // the rest never comes: the client's receive time-out ends it
         } else {
             Answer(r, c, kV1);
         }
     },
     TRANSFER_COMPLETED, 2, kBody,
     [](RetryRun& run) { EXPECT_GT(RangeStart(run.server.Requests()[1]), 0); }},
    {"RangeIgnoredRestartsFromZero",
     [](const RawRequest& r, RawConnection& c) {
         Answer(r, c, kV1, r.number == 0 ? kBody.size() / 2 : std::string::npos, Ranges::Ignored);
     },
     TRANSFER_COMPLETED, 2, kBody,
     [](RetryRun& run) { EXPECT_GT(RangeStart(run.server.Requests()[1]), 0); }},
    {"NewVersionRestartsFromZero",
     [](const RawRequest& r, RawConnection& c) {
         if (r.number == 0) {
             Answer(r, c, kV1, kBody.size() / 2);
         } else {
             Answer(r, c, {OtherVersion(), "\"v2\"", ""});
         }
     },
     TRANSFER_COMPLETED, 2, OtherVersion(),
     [](RetryRun& run) { EXPECT_EQ(run.server.Requests()[1].Header("if-range"), "\"v1\""); }},
    {"RestOfANewVersionRestartsFromZero",
     [](const RawRequest& r, RawConnection& c) {
         if (r.number == 0) {
             Answer(r, c, kV1, kBody.size() / 2);
         } else {
             // A server that lets If-Range pass: the rest of the new version.
             Answer(r, c, {OtherVersion(), "\"v2\"", ""}, std::string::npos,
                    Ranges::KeptWithoutIfRange);
         }
     },
     TRANSFER_COMPLETED, 3, OtherVersion(),
     [](RetryRun& run) {
         EXPECT_GT(RangeStart(run.server.Requests()[1]), 0);
         EXPECT_EQ(RangeStart(run.server.Requests()[2]), -1) << "the whole, from zero";
     }},
    {"RangeFromElsewhereFails",
     [](const RawRequest& r, RawConnection& c) {
         if (r.number == 0) {
             Answer(r, c, kV1, kBody.size() / 2);
             return;
         }
         c.Send(Head(206, "Partial Content",
                     {"Content-Length: " + std::to_string(kBody.size()),
                      "Content-Range: bytes 0-" + std::to_string(kBody.size() - 1) + "/" +
                          std::to_string(kBody.size())}));
         c.SendBody(kBody);
     },
     TRANSFER_FAILED, 2, ""},
    {"CutsWithoutNewBytesFailAfterTheRetries",
     [](const RawRequest& r, RawConnection& c) {
         // The first answer breaks half-way; every one after it right after its head.
         Answer(r, c, kV1, r.number == 0 ? kBody.size() / 2 : 0);
     },
     // One resume after the bytes of the first; then two retries of a resume that brings none.
     TRANSFER_FAILED, 4, ""},
    {"CutsWithNewBytesFailAfterThreeResumes",
     [](const RawRequest& r, RawConnection& c) {
         Answer(r, c, kV1, kBody.size() * (5 + static_cast<std::size_t>(r.number)) / 10);
     },
     TRANSFER_FAILED, 4, "",
     [](RetryRun& run) {
         long long last = 0;
         for (const RawRequest& request : run.server.Requests()) {
             if (request.number > 0) {
                 EXPECT_GT(RangeStart(request), last) << "each resume starts further on";
                 last = RangeStart(request);
             }
         }
     }},
};

INSTANTIATE_TEST_SUITE_P(Servers, RetryTable, testing::ValuesIn(kRetryCases),
                         [](const testing::TestParamInfo<RetryCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(RetryTest, PassingStatusesAreTriedAgainAndOthersFailAtOnce) {
    struct Case {
        int status;
        std::size_t requests;
        LPARAM outcome;
    };
    const Case cases[] = {
        {408, 2, TRANSFER_COMPLETED}, {429, 2, TRANSFER_COMPLETED}, {500, 2, TRANSFER_COMPLETED},
        {502, 2, TRANSFER_COMPLETED}, {503, 2, TRANSFER_COMPLETED}, {504, 2, TRANSFER_COMPLETED},
        {400, 1, TRANSFER_FAILED},    {403, 1, TRANSFER_FAILED},    {410, 1, TRANSFER_FAILED},
        {501, 1, TRANSFER_FAILED},    {505, 1, TRANSFER_FAILED},    {302, 1, TRANSFER_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        log.notices.clear();
        ScriptedServer server([&c](const RawRequest& r, RawConnection& connection) {
            if (r.number == 0) {
                Status(connection, c.status, "Trouble");
            } else {
                Answer(r, connection, kV1);
            }
        });
        EXPECT_EQ(Fetch(server.Url("/game.bin")), c.outcome);
        EXPECT_EQ(server.RequestCount(), c.requests);
    }
}

TEST_F(RetryTest, ResumedProgressGoesOnWhereItStoodAndEndsAsAStraightOne) {
    ScriptedServer straight([](const RawRequest& r, RawConnection& c) { Answer(r, c, kV1); });
    ASSERT_EQ(Fetch(straight.Url("/game.bin")), TRANSFER_COMPLETED);
    const std::vector<int> expected = log.Percents();
    ASSERT_FALSE(expected.empty());

    log.notices.clear();
    ScriptedServer cut([](const RawRequest& r, RawConnection& c) {
        Answer(r, c, kV1, r.number == 0 ? kBody.size() * 2 / 3 : std::string::npos);
    });
    ASSERT_EQ(Fetch(cut.Url("/game.bin")), TRANSFER_COMPLETED);
    ASSERT_EQ(cut.RequestCount(), 2u);
    const std::vector<int> resumed = log.Percents();
    EXPECT_TRUE(std::is_sorted(resumed.begin(), resumed.end())) << testing::PrintToString(resumed);
    ASSERT_FALSE(resumed.empty());
    EXPECT_EQ(resumed.back(), expected.back());
    EXPECT_EQ(resumed, expected) << "the same chunks, so the same figures";
}

// --- a part left by an earlier run ------------------------------------------------------------

TEST_F(RetryTest, PartOfAnEarlierRunIsResumedOnlyForItsOwnUrlAndVersion) {
    if (!KeepsAttributes()) {
        GTEST_SKIP() << "this filesystem keeps no extended attributes";
    }
    const std::size_t kept = 40000;  // not a whole number of chunks: a kill cuts anywhere
    struct Case {
        const char* name;
        bool sameUrl;
        const char* validator;
        long long rangeStart;
    };
    const Case cases[] = {
        {"same URL and a validator", true, "\"v1\"", static_cast<long long>(kept)},
        {"another URL", false, "\"v1\"", -1},
        {"no validator", true, "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.notices.clear();
        ScriptedServer server(
            [](const RawRequest& r, RawConnection& connection) { Answer(r, connection, kV1); });
        const std::string url = server.Url("/game.bin");
        WriteFile(Part(), kBody.substr(0, kept));
        SetOriginUrl(Part().c_str(), (c.sameUrl ? url : server.Url("/other.bin")).c_str());
        SetResumeValidator(Part().c_str(), c.validator);

        EXPECT_EQ(Fetch(url), TRANSFER_COMPLETED);
        ASSERT_EQ(server.RequestCount(), 1u);
        EXPECT_EQ(RangeStart(server.Requests()[0]), c.rangeStart);
        if (c.rangeStart > 0) {
            EXPECT_EQ(server.Requests()[0].Header("if-range"), c.validator);
            EXPECT_EQ(server.BodyBytesServed(), kBody.size() - kept);
            // The figure starts where the part stood.
            ASSERT_FALSE(log.Percents().empty());
            EXPECT_GE(log.Percents().front(), static_cast<int>(kept * 100 / kBody.size()));
        }
        EXPECT_TRUE(ReadFile(Target()) == kBody);
        EXPECT_FALSE(FileExists(Part()));
        EXPECT_EQ(GetOriginUrl(Target().c_str()), url);
        EXPECT_EQ(GetResumeValidator(Target().c_str()), "") << "a whole file needs none";
        fs::remove(Target());
    }
}

TEST_F(RetryTest, PartCarriesItsUrlAndValidatorWhileItGrows) {
    if (!KeepsAttributes()) {
        GTEST_SKIP() << "this filesystem keeps no extended attributes";
    }
    ScriptedServer server([](const RawRequest& r, RawConnection& c) {
        Answer(r, c, kV1, kBody.size() / 2);
        c.Hold();
    });
    SetRecord(kRecord, server.Url("/game.bin"), "game.bin", kSizeKb);
    ASSERT_TRUE(StartWorker(log, kRecord));
    ASSERT_TRUE(PumpUntil([&] { return !log.Percents().empty(); }, 20000));
    // What an earlier run finds when this one is killed now.
    EXPECT_EQ(GetOriginUrl(Part().c_str()), server.Url("/game.bin"));
    EXPECT_EQ(GetResumeValidator(Part().c_str()), "\"v1\"");
    EXPECT_FALSE(FileExists(Target()));
    RequestStop();
    ASSERT_TRUE(PumpUntilWorkersEnd());
    EXPECT_FALSE(FileExists(Part()));
}

// --- a stop in every state --------------------------------------------------------------------

struct StopCase {
    const char* name;
    // Sets up the server; gives the URL and the condition that the worker is in the state.
    std::function<std::pair<std::string, std::function<bool()>>(
        std::unique_ptr<ScriptedServer>&, std::unique_ptr<UnansweredPort>&, NoticeLog&)>
        arrange;
};

void PrintTo(const StopCase& c, std::ostream* out) {
    *out << c.name;
}

class StopTable : public RetryTest, public testing::WithParamInterface<StopCase> {};

TEST_P(StopTable, EndsTheWorkerAtOnceAndLeavesNoFile) {
    // Nothing here ends by a time-out, nor is retried soon, by itself.
    SetInternetTimeoutsForTesting(30 * 1000, 60 * 1000);
    SetRetryDelaysForTesting(1000, 3000);
    std::unique_ptr<ScriptedServer> server;
    std::unique_ptr<UnansweredPort> port;
    auto [url, inState] = GetParam().arrange(server, port, log);
    StderrCapture errors(env.Path("stderr.txt"));
    SetRecord(kRecord, url, "game.bin", kSizeKb);
    ASSERT_TRUE(StartWorker(log, kRecord));
    ASSERT_TRUE(PumpUntil(inState, 20000)) << "the worker never reached the state";
    ASSERT_EQ(CWinThread::RunningThreads(), 1);
    const std::size_t requests = server ? server->RequestCount() : 0;

    const auto stopped = Clock::now();
    RequestStop();
    ASSERT_TRUE(PumpUntilWorkersEnd(20000));
    const auto took = Clock::now() - stopped;
    EXPECT_LT(took, kStopBound)
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";

    EXPECT_EQ(log.Outcome(kRecord), TRANSFER_FAILED);
    EXPECT_FALSE(FileExists(Target()));
    EXPECT_FALSE(FileExists(Part()));
    if (server) {
        EXPECT_EQ(server->RequestCount(), requests) << "nothing more was asked for";
    }
    EXPECT_EQ(errors.End(), "") << "a stop is what the user asked for, not a failure to report";
}

const StopCase kStopCases[] = {
    {"Connecting",
     [](std::unique_ptr<ScriptedServer>&, std::unique_ptr<UnansweredPort>& port, NoticeLog&) {
         port = std::make_unique<UnansweredPort>();
         const int before = port->Connecting();
         UnansweredPort* waiting = port.get();
         return std::make_pair(port->Url("/game.bin"), std::function<bool()>([waiting, before] {
                                   return waiting->Connecting() > before;
                               }));
     }},
    {"WaitingForTheHeaders",
     [](std::unique_ptr<ScriptedServer>& server, std::unique_ptr<UnansweredPort>&, NoticeLog&) {
         server = std::make_unique<ScriptedServer>(
             [](const RawRequest&, RawConnection& c) { c.Hold(); });
         ScriptedServer* asked = server.get();
         return std::make_pair(server->Url("/game.bin"), std::function<bool()>([asked] {
                                   return asked->RequestCount() == 1;
                               }));
     }},
    {"BodyStalled",
     [](std::unique_ptr<ScriptedServer>& server, std::unique_ptr<UnansweredPort>&, NoticeLog& log) {
         server = std::make_unique<ScriptedServer>([](const RawRequest& r, RawConnection& c) {
             Answer(r, c, kV1, 1024);
             c.Hold();
         });
         return std::make_pair(server->Url("/game.bin"), std::function<bool()>([&log] {
                                   return log.Percents().size() == 2;
                               }));
     }},
    {"WaitingToRetry",
     [](std::unique_ptr<ScriptedServer>& server, std::unique_ptr<UnansweredPort>&, NoticeLog&) {
         server = std::make_unique<ScriptedServer>(
             [](const RawRequest&, RawConnection& c) { Status(c, 503, "Service Unavailable"); });
         ScriptedServer* asked = server.get();
         // The client has taken the answer and closed: it is in its wait.
         return std::make_pair(server->Url("/game.bin"),
                               std::function<bool()>([asked] { return asked->Finished() == 1; }));
     }},
    {"WaitingAsRetryAfterAsks",
     [](std::unique_ptr<ScriptedServer>& server, std::unique_ptr<UnansweredPort>&, NoticeLog&) {
         server = std::make_unique<ScriptedServer>([](const RawRequest&, RawConnection& c) {
             Status(c, 429, "Too Many Requests", {"Retry-After: 25"});
         });
         ScriptedServer* asked = server.get();
         return std::make_pair(server->Url("/game.bin"),
                               std::function<bool()>([asked] { return asked->Finished() == 1; }));
     }},
};

INSTANTIATE_TEST_SUITE_P(States, StopTable, testing::ValuesIn(kStopCases),
                         [](const testing::TestParamInfo<StopCase>& info) {
                             return std::string(info.param.name);
                         });

// --- saying why -------------------------------------------------------------------------------

TEST_F(RetryTest, FailedTransferSaysWhyInOneLineAndOthersSayNothing) {
    ScriptedServer server([](const RawRequest& r, RawConnection& c) {
        if (r.line.find("/missing") != std::string::npos) {
            Status(c, 404, "Not Found");
        } else if (r.number == 0) {
            Status(c, 503, "Service Unavailable");
        } else {
            Answer(r, c, kV1);
        }
    });
    const std::string refused = "http://127.0.0.1:" + std::to_string(RefusingPort()) + "/game.bin";
    struct Case {
        std::string url;
        LPARAM outcome;
        std::string line;  // empty: nothing at all; else the whole line, or its start ("...")
    };
    const std::string program = program_invocation_short_name;
    const Case cases[] = {
        {server.Url("/game.bin"), TRANSFER_COMPLETED, ""},  // after one retry
        {server.Url("/missing"), TRANSFER_FAILED,
         program + ": " + server.Url("/missing") +
             ": failed after 1 attempt: HTTP 404 Not Found\n"},
        {refused, TRANSFER_FAILED, program + ": " + refused + ": failed after 3 attempts: ..."},
        // The line names the file, never a password.
        {"http://gamer:s3cret@127.0.0.1:" + std::to_string(server.Port()) + "/missing",
         TRANSFER_FAILED,
         program + ": " + server.Url("/missing") +
             ": failed after 1 attempt: HTTP 404 Not Found\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        log.notices.clear();
        StderrCapture errors(env.Path("stderr.txt"));
        EXPECT_EQ(Fetch(c.url), c.outcome);
        const std::string written = errors.End();
        if (c.line.size() > 3 && c.line.compare(c.line.size() - 3, 3, "...") == 0) {
            const std::string start = c.line.substr(0, c.line.size() - 3);
            EXPECT_EQ(written.rfind(start, 0), 0u) << written;
            // libcurl's own words follow.
            EXPECT_NE(written.find("onnect", start.size()), std::string::npos) << written;
            EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1) << written;
            EXPECT_EQ(written.back(), '\n');
        } else {
            EXPECT_EQ(written, c.line);
        }
    }
}

}  // namespace
