// A stop in every state a worker waits in: connecting, awaiting the headers, a stalled body and the
// waits before a retry.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "system/inet.h"
#include "system/thread.h"
#include "tests/support/pump.h"
#include "tests/support/scratch.h"
#include "tests/transfer/range_server.h"
#include "tests/transfer/retry_fixture.h"
#include "tests/transfer/scripted_server.h"
#include "tests/transfer/worker_run.h"
#include "transfer/stop_flag.h"

using namespace std::chrono_literals;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr auto kStopBound = 1000ms;  // a sanitizer slows every step it watches
#else
constexpr auto kStopBound = 200ms;
#endif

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
    options = TransferOptions();
    std::unique_ptr<ScriptedServer> server;
    std::unique_ptr<UnansweredPort> port;
    auto [url, inState] = GetParam().arrange(server, port, log);
    StderrCapture errors(env.Path("stderr.txt"));
    SetRecord(kRecord, url, "game.bin", kSizeKb);
    ASSERT_TRUE(StartWorker(log, kRecord, options));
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

}  // namespace
