// When a failed attempt of a transfer is tried again. A passing trouble is tried again after the
// schedule's waits (or after the answer's Retry-After, up to 30 s, for the quick tries). A
// connection that broke after new bytes arrived is resumed at once, a few times in a row; an
// attempt that brought a good deal starts the schedule again. While the network is known to be
// down the transfer waits without limit; else it gives up once its file has gained no byte for the
// schedule's limit. Time is handed in, so the policy itself never reads a clock.
#pragma once

#include <chrono>
#include <cstdint>

#include "system/inet.h"
#include "system/network_reach.h"
#include "system/types.h"
#include "transfer/transfer_options.h"

// Statuses that say "not now" rather than "never": 408, 429, 500, 502, 503, 504.
bool IsPassingStatus(DWORD status);
// Failures of the network that another attempt later may not meet.
bool IsPassingFailure(InternetError kind);

class CRetryPolicy {
  public:
    using Clock = std::chrono::steady_clock;

    CRetryPolicy(RetrySchedule schedule, Clock::time_point start);

    struct Next {
        bool again;
        DWORD waitMs;
    };
    // After an attempt that failed in passing at `now`. `gainedBytes`: how much further than ever
    // it took the file. `retryAfterSeconds`: what the answer asked for, or -1.
    Next AfterPassingFailure(std::uint64_t gainedBytes, std::int64_t retryAfterSeconds,
                             NetworkReach reach, Clock::time_point now);

  private:
    RetrySchedule m_schedule;
    Clock::time_point m_lastGain;  // the file last grew, or the network was last known down
    std::size_t m_waits = 0;       // waits since the schedule last started
    int m_resumesAtOnce = 0;       // since the schedule last started
};
