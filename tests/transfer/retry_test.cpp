// Transient failures against servers that misbehave on purpose: retries before the first byte and
// resumes after a break.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/scratch.h"
#include "tests/transfer/range_server.h"
#include "tests/transfer/retry_fixture.h"
#include "tests/transfer/scripted_server.h"
#include "tests/transfer/worker_run.h"

using namespace std::chrono_literals;

namespace {

// --- retries and resumes ----------------------------------------------------------------------

struct RetryRun {
    // Refers to a local of the running test, so it must not be kept beyond the check it is passed
    // to.
    ScriptedServer& server;
    Clock::duration elapsed;
    // Stays value-initialised when the fetch logged no notice at all.
    TransferOutcome outcome;  // as the done notice tells it
};

// The rows of the table fill this by position, so a new member belongs at the end, with a default.
// A row that needs a late member has to spell out the ones before it, as in "nullptr, false,
// true".
struct RetryCase {
    const char* name;
    ScriptedServer::Script script;
    LPARAM outcome;
    // 0 leaves the count unchecked, for rows whose number of tries depends on timing.
    std::size_t requests;
    std::string file;  // what a completed transfer stores
    // Runs after the checks that all rows share. An ASSERT inside it leaves only the lambda, not
    // the test.
    std::function<void(RetryRun&)> check = nullptr;
    bool userDelays = false;  // the 1 s and 3 s the user gets, not the shortened ones
    bool keepsPart = false;   // a failure that leaves its bytes for a later attempt
};

// GoogleTest finds this overload by argument type and prints the row's name instead of the raw
// bytes of the struct.
void PrintTo(const RetryCase& c, std::ostream* out) {
    *out << c.name;
}

class RetryTable : public RetryTest, public testing::WithParamInterface<RetryCase> {};

// Runs one row: a fresh server plays the script, one fetch goes through all its retries, and then
// the result, the request count, the target file and the part file are compared with the row.
TEST_P(RetryTable, EndsAsDecided) {
    const RetryCase& c = GetParam();
    if (c.userDelays) {
        // Must come before the fetch, which would otherwise run with the shortened waits.
        options.retry.waitsMs = RetrySchedule{}.waitsMs;
    }
    // Each row has its own server, so request numbers start again at 0 and a script can tell the
    // first attempt from the later ones.
    ScriptedServer server(c.script);
    const auto started = Clock::now();
    EXPECT_EQ(Fetch(server.Url("/game.bin")), c.outcome);
    RetryRun run{server, Clock::now() - started, {}};
    // The last notice is decoded as the done notice. The guard is needed because back() on an
    // empty log is undefined.
    if (!log.notices.empty()) {
        run.outcome =
            DecodeTransferDone(log.notices.back().wParam, log.notices.back().lParam).outcome;
    }

    if (c.requests > 0) {
        EXPECT_EQ(server.RequestCount(), c.requests);
    }
    if (c.outcome == TRANSFER_COMPLETED) {
        // Compared inside EXPECT_TRUE so that a mismatch prints this message and not both bodies.
        EXPECT_TRUE(ReadFile(Target()) == c.file) << "the stored file is not the resource";
    } else {
        EXPECT_FALSE(FileExists(Target()));
    }
    // Checked for completed rows too: keepsPart is false there, so a part file left behind after
    // success fails the test.
    EXPECT_EQ(FileExists(Part()), c.keepsPart);
    if (c.check) {
        c.check(run);
    }
}

// The scripts keep no state of their own. They choose the answer by r.number, which the server
// hands out from 0 once a request's head has been read.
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
             // The head has been read by now, so the broken attempt still counts as a request,
             // which is why the row expects two.
             c.Reset();
         } else {
             Answer(r, c, kV1);
         }
     },
     TRANSFER_COMPLETED, 2, kBody},
    {"EmptyReplyThenWhole",
     [](const RawRequest& r, RawConnection& c) {
         // For request 0 the script returns without sending a byte, and the server then closes its
         // sending side, so the client sees the stream end before any status line.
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
         // Waits of 1 s and 3 s between the three requests; by then no byte came for longer than
         // the give-up.
         const auto requests = run.server.Requests();
         // Guards the indexing below.
         ASSERT_EQ(requests.size(), 3u);
         // The 50 ms of slack allow for the server stamping a request only when it has read the
         // head: a late first stamp makes the measured gap shorter than the real wait.
         EXPECT_GE(requests[1].arrived - requests[0].arrived, 950ms);
         EXPECT_GE(requests[2].arrived - requests[1].arrived, 2950ms);
         // The sum of the two lower bounds above, 950 + 2950 ms.
         EXPECT_GE(run.elapsed, 3900ms);
         EXPECT_LT(run.elapsed, 30s);
         EXPECT_EQ(run.outcome, TransferOutcome::Failed(FailureCause::ServerAnswer, 503));
     },
     true},
    {"NotFoundAtOnce", [](const RawRequest&, RawConnection& c) { Status(c, 404, "Not Found"); },
     TRANSFER_FAILED, 1, ""},
    {"RetryAfterTwoSeconds",
     [](const RawRequest& r, RawConnection& c) {
         if (r.number == 0) {
             // This row runs with the shortened waits, so a gap of nearly two seconds can come
             // only from this header.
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
         // Only request 0 is cut; npos lets the later ones run to the end.
         Answer(r, c, kV1, r.number == 0 ? kBody.size() / 2 : std::string::npos);
     },
     TRANSFER_COMPLETED, 2, kBody,
     [](RetryRun& run) {
         const auto requests = run.server.Requests();
         ASSERT_EQ(requests.size(), 2u);
         // -1 stands for a request that asks for no range.
         EXPECT_EQ(RangeStart(requests[0]), -1);
         const long long from = RangeStart(requests[1]);
         EXPECT_GT(from, 0);
         // The client cannot ask for more than it was sent, but it may resume from a point before
         // the cut.
         EXPECT_LE(from, static_cast<long long>(kBody.size() / 2));
         EXPECT_EQ(requests[1].Header("if-range"), "\"v1\"");
         // Half and then the whole again would be exactly 3/2 of the body, for example 500 + 1000
         // of 1000 bytes. Staying below that shows that the second answer was only a part.
         EXPECT_LT(run.server.BodyBytesServed(), kBody.size() * 3 / 2);
     }},
    {"CutHalfWayWithOnlyADate",
     [](const RawRequest& r, RawConnection& c) {
         // The empty second field leaves the date as the only validator, so the resume has to send
         // that date back in If-Range, character for character.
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
             // Returning after this would close the sending side and make it a cut. Holding keeps
             // the connection open and silent instead.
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
         // The resume asks for a range but gets the whole body, so the half already stored must be
         // dropped. Appending to it would not give kBody.
         Answer(r, c, kV1, r.number == 0 ? kBody.size() / 2 : std::string::npos, Ranges::Ignored);
     },
     TRANSFER_COMPLETED, 2, kBody,
     [](RetryRun& run) { EXPECT_GT(RangeStart(run.server.Requests()[1]), 0); }},
    {"NewVersionRestartsFromZero",
     [](const RawRequest& r, RawConnection& c) {
         if (r.number == 0) {
             Answer(r, c, kV1, kBody.size() / 2);
         } else {
             // The client still sends "v1" in If-Range, which no longer matches, so the stored
             // file must be the new version alone, with nothing of the old half in front.
             Answer(r, c, {OtherVersion(), "\"v2\"", ""});
         }
     },
     TRANSFER_COMPLETED, 2, OtherVersion(),
     [](RetryRun& run) { EXPECT_EQ(run.server.Requests()[1].Header("if-range"), "\"v1\""); }},
    {"LongerNewVersionIsNotBoundByTheOldLength",
     [](const RawRequest& r, RawConnection& c) {
         if (r.number == 0) {
             Answer(r, c, kV1, kBody.size() / 2);
         } else {
             // Eight bytes longer than the new version in the row above; a length remembered from
             // the first answer must neither cut it short nor fail it.
             Answer(r, c, {OtherVersion() + "and more", "\"v2\"", ""});
         }
     },
     TRANSFER_COMPLETED, 2, OtherVersion() + "and more"},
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
         // The three requests are the one that was cut, the resume whose answer turns out to
         // belong to "v2", and a fresh one without a range.
         EXPECT_GT(RangeStart(run.server.Requests()[1]), 0);
         EXPECT_EQ(RangeStart(run.server.Requests()[2]), -1) << "the whole, from zero";
     }},
    {"RangeFromElsewhereFails",
     [](const RawRequest& r, RawConnection& c) {
         if (r.number == 0) {
             Answer(r, c, kV1, kBody.size() / 2);
             return;
         }
         // A well-formed 206, but its range begins at byte 0 while the resume asked from further
         // on. The row expects no third request, a failure, and the first half still in the part
         // file.
         c.Send(Head(206, "Partial Content",
                     {"Content-Length: " + std::to_string(kBody.size()),
                      "Content-Range: bytes 0-" + std::to_string(kBody.size() - 1) + "/" +
                          std::to_string(kBody.size())}));
         c.SendBody(kBody);
     },
     TRANSFER_FAILED, 2, "", nullptr, false, true},
    {"CutsWithoutNewBytesFailOnceTheyGiveUpAndKeepThePart",
     [](const RawRequest& r, RawConnection& c) {
         // The first answer breaks half-way; every one after it right after its head.
         Answer(r, c, kV1, r.number == 0 ? kBody.size() / 2 : 0);
     },
     TRANSFER_FAILED, 0, "",
     [](RetryRun& run) {
         // One resume at once after the bytes of the first, then the quick tries at least.
         EXPECT_GE(run.server.RequestCount(), 4u);
         // The row fixes no exact count. Four is the first request, the immediate resume and two
         // quick tries; beyond that only the time without new bytes decides.
         EXPECT_GE(run.elapsed, 300ms) << "given up only after no byte came for that long";
     },
     false, true},
    {"CutsWithNewBytesResumeUntilWhole",
     [](const RawRequest& r, RawConnection& c) {
         // The cut is a position in the whole resource: 5/10 for request 0, 6/10 for request 1, up
         // to 10/10 for request 5, hence six requests. That is more than the three a lasting 503
         // gets, so breaks that brought new bytes must not use up the tries.
         Answer(r, c, kV1, kBody.size() * (5 + static_cast<std::size_t>(r.number)) / 10);
     },
     TRANSFER_COMPLETED, 6, kBody,
     [](RetryRun& run) {
         // Starting at 0 also catches a resume that fell back to no range, as -1 is not greater.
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
                             // Becomes the last part of the test's name, so row names must be
                             // unique and free of spaces and punctuation.
                             return std::string(info.param.name);
                         });

TEST_F(RetryTest, PassingStatusesAreTriedAgainAndOthersFailAtOnce) {
    struct Case {
        int status;
        // 2 means the trouble was followed by one retry that got the body, 1 that the first answer
        // was final.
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
        // Capturing the loop variable by reference is sound because the server is destroyed, and
        // its threads joined, before the next turn.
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
    // An empty list would make the comparison at the end pass without proving anything, and back()
    // on it is undefined.
    ASSERT_FALSE(expected.empty());

    // Both fetches write to the same log; the figures of the first would otherwise be counted with
    // those of the second.
    log.notices.clear();
    ScriptedServer cut([](const RawRequest& r, RawConnection& c) {
        Answer(r, c, kV1, r.number == 0 ? kBody.size() * 2 / 3 : std::string::npos);
    });
    ASSERT_EQ(Fetch(cut.Url("/game.bin")), TRANSFER_COMPLETED);
    // Makes sure that the cut really led to a resume.
    ASSERT_EQ(cut.RequestCount(), 2u);
    const std::vector<int> resumed = log.Percents();
    EXPECT_TRUE(std::is_sorted(resumed.begin(), resumed.end())) << testing::PrintToString(resumed);
    ASSERT_FALSE(resumed.empty());
    EXPECT_EQ(resumed.back(), expected.back());
    // The strictest check comes last; the ones before it tell a step backwards or a wrong final
    // figure apart from a mere difference in steps.
    EXPECT_EQ(resumed, expected) << "the same chunks, so the same figures";
}

}  // namespace

namespace {

TEST_F(RetryTest, EachWaitIsAnnouncedToTheWindowAndSoIsItsEnd) {
    ScriptedServer server([](const RawRequest& r, RawConnection& c) {
        // Two refusals make the client go through the first two waits of the schedule.
        if (r.number < 2) {
            Status(c, 503, "Service Unavailable");
        } else {
            Answer(r, c, kV1);
        }
    });
    ASSERT_EQ(Fetch(server.Url("/game.bin")), TRANSFER_COMPLETED);
    std::vector<std::pair<int, int>> waits;  // index, milliseconds
    // The log also holds notices of other kinds, so only the waiting ones are collected, in the
    // order they came.
    for (const Notice& notice : log.notices) {
        if (notice.message == WM_TRANSFER_WAITING) {
            const TransferWaitingNotice waiting =
                DecodeTransferWaiting(notice.wParam, notice.lParam);
            waits.emplace_back(waiting.index, waiting.waitMs);
        }
    }
    // Each wait gives two notices: one with its length when it starts and one with 0 when it is
    // over.
    const std::vector<std::pair<int, int>> expected = {
        {kRecord, static_cast<int>(options.retry.waitsMs[0])},
        {kRecord, 0},
        {kRecord, static_cast<int>(options.retry.waitsMs[1])},
        {kRecord, 0}};
    EXPECT_EQ(waits, expected);
}

}  // namespace
