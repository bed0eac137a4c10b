// The retry schedule on its own, with time handed in: when a passing trouble is tried again, and
// when a transfer gives up.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "transfer/retry_policy.h"

using namespace std::chrono_literals;

namespace {

using Clock = CRetryPolicy::Clock;

const Clock::time_point kStart{};

struct Step {
    Clock::duration at;  // since the transfer began
    std::uint64_t gained = 0;
    NetworkReach reach = NetworkReach::Up;
    std::int64_t retryAfterSeconds = -1;
};

struct Expected {
    bool again;
    DWORD waitMs;
};

std::vector<Expected> Schedule(const std::vector<Step>& steps) {
    CRetryPolicy policy(RetrySchedule{}, kStart);
    std::vector<Expected> seen;
    for (const Step& step : steps) {
        const CRetryPolicy::Next next = policy.AfterPassingFailure(
            step.gained, step.retryAfterSeconds, step.reach, kStart + step.at);
        seen.push_back({next.again, next.waitMs});
    }
    return seen;
}

bool operator==(const Expected& a, const Expected& b) {
    return a.again == b.again && a.waitMs == b.waitMs;
}

void PrintTo(const Expected& e, std::ostream* out) {
    *out << (e.again ? "again after " : "give up ") << e.waitMs;
}

TEST(RetryPolicy, WaitsOneThreeTenThenEveryThirtySeconds) {
    EXPECT_EQ(Schedule({{1s}, {3s}, {7s}, {18s}, {49s}, {80s}, {111s}}),
              (std::vector<Expected>{{true, 1000},
                                     {true, 3000},
                                     {true, 10000},
                                     {true, 30000},
                                     {true, 30000},
                                     {true, 30000},
                                     {true, 30000}}));
}

TEST(RetryPolicy, GivesUpAfterTenMinutesWithoutAByteWhileTheNetworkIsUpOrUnknown) {
    for (NetworkReach reach : {NetworkReach::Up, NetworkReach::Unknown}) {
        const std::vector<Expected> seen =
            Schedule({{1s, 0, reach}, {5s, 0, reach}, {599s, 0, reach}, {600s, 0, reach}});
        EXPECT_TRUE(seen[2].again);
        EXPECT_FALSE(seen[3].again);
    }
}

TEST(RetryPolicy, WaitsWithoutLimitWhileTheNetworkIsDown) {
    std::vector<Step> steps;
    for (int minute = 1; minute <= 120; ++minute) {
        steps.push_back({std::chrono::minutes(minute), 0, NetworkReach::Down});
    }
    // Once it is back, the ten minutes count from the last time it was seen down.
    steps.push_back({std::chrono::minutes(129), 0, NetworkReach::Up});
    steps.push_back({std::chrono::minutes(130), 0, NetworkReach::Up});
    const std::vector<Expected> seen = Schedule(steps);
    for (std::size_t i = 0; i + 1 < seen.size(); ++i) {
        EXPECT_TRUE(seen[i].again) << i;
    }
    EXPECT_FALSE(seen.back().again);
}

TEST(RetryPolicy, NewBytesResumeAtOnceAFewTimesAndPushTheGiveUpBack) {
    EXPECT_EQ(Schedule({{1s, 10}, {2s, 10}, {3s, 10}, {4s, 10}, {5s, 10}, {6s, 0}}),
              (std::vector<Expected>{
                  {true, 0}, {true, 0}, {true, 0}, {true, 1000}, {true, 3000}, {true, 10000}}));
    // A byte every nine minutes keeps it going for an hour.
    std::vector<Step> trickle;
    for (int minute = 9; minute <= 63; minute += 9) {
        trickle.push_back({std::chrono::minutes(minute), 1});
    }
    for (const Expected& e : Schedule(trickle)) {
        EXPECT_TRUE(e.again);
    }
}

TEST(RetryPolicy, AnAttemptThatWorkedForAWhileStartsTheScheduleAgain) {
    EXPECT_EQ(Schedule({{1s}, {3s}, {7s}, {60s, 1 << 20}, {61s}}),
              (std::vector<Expected>{
                  {true, 1000}, {true, 3000}, {true, 10000}, {true, 0}, {true, 1000}}));
}

TEST(RetryPolicy, RetryAfterUpToThirtySecondsStandsInForAQuickTry) {
    EXPECT_EQ(Schedule({{1s, 0, NetworkReach::Up, 20},
                        {21s, 0, NetworkReach::Up, 3600},
                        {24s, 0, NetworkReach::Up, 5}}),
              (std::vector<Expected>{{true, 20000}, {true, 3000}, {true, 10000}}));
}

TEST(RetryPolicy, TheQuickTriesAreMadeHoweverLongTheAttemptsTook) {
    EXPECT_EQ(Schedule({{11min}, {12min}, {13min}}),
              (std::vector<Expected>{{true, 1000}, {true, 3000}, {false, 0}}));
}

TEST(RetryPolicy, PassingTroublesAreTheNetworksAndNotAnswersThatCannotChange) {
    for (InternetError kind :
         {InternetError::CannotConnect, InternetError::TimedOut, InternetError::ConnectionReset,
          InternetError::EmptyReply, InternetError::BodyCutShort, InternetError::NameNotResolved,
          InternetError::ProxyUnreachable, InternetError::TlsHandshakeBroke,
          InternetError::StreamReset, InternetError::Stalled}) {
        EXPECT_TRUE(IsPassingFailure(kind)) << static_cast<int>(kind);
    }
    for (InternetError kind :
         {InternetError::Other, InternetError::BadAnswer, InternetError::TooLarge,
          InternetError::Stopped, InternetError::CertificateRejected,
          InternetError::RedirectRefused, InternetError::HeadersTooLarge}) {
        EXPECT_FALSE(IsPassingFailure(kind)) << static_cast<int>(kind);
    }
}

}  // namespace
