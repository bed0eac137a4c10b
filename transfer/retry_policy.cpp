#include "transfer/retry_policy.h"

#include <algorithm>
#include <utility>

namespace {

constexpr std::int64_t kLongestRetryAfterSeconds = 30;
// Of the schedule, where Retry-After may stand in: the quick tries.
constexpr std::size_t kQuickTries = 2;
// A server that drops every connection after a little is not asked again without a pause.
constexpr int kResumesAtOnce = 3;
// An attempt that brought this much was working: the next trouble starts a fresh schedule.
constexpr std::uint64_t kSteadyGainBytes = 1 << 20;

}  // namespace

bool IsPassingStatus(DWORD status) {
    switch (status) {
        case 408:
        case 429:
        case 500:
        case 502:
        case 503:
        case 504:
            return true;
        default:
            return false;
    }
}

bool IsPassingFailure(InternetError kind) {
    switch (kind) {
        case InternetError::CannotConnect:
        case InternetError::TimedOut:
        case InternetError::ConnectionReset:
        case InternetError::EmptyReply:
        case InternetError::BodyCutShort:
        case InternetError::NameNotResolved:
        case InternetError::ProxyUnreachable:
        case InternetError::TlsHandshakeBroke:
        case InternetError::StreamReset:
        case InternetError::Stalled:
            return true;
        default:
            return false;
    }
}

CRetryPolicy::CRetryPolicy(RetrySchedule schedule, Clock::time_point start)
    : m_schedule(std::move(schedule)), m_lastGain(start) {}

CRetryPolicy::Next CRetryPolicy::AfterPassingFailure(std::uint64_t gainedBytes,
                                                     std::int64_t retryAfterSeconds,
                                                     NetworkReach reach, Clock::time_point now) {
    if (gainedBytes > 0 || reach == NetworkReach::Down) {
        // Time without a network counts against nobody.
        m_lastGain = now;
    }
    if (gainedBytes >= kSteadyGainBytes) {
        m_waits = 0;
        m_resumesAtOnce = 0;
    }
    if (gainedBytes > 0 && m_resumesAtOnce < kResumesAtOnce) {
        // The connection broke while it was working: pick up where it stopped.
        ++m_resumesAtOnce;
        return {true, 0};
    }
    // The quick tries are always made, however long the attempts before them took.
    const auto sinceGain = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_lastGain);
    if (gainedBytes == 0 && m_waits >= kQuickTries &&
        sinceGain.count() >= static_cast<std::int64_t>(m_schedule.giveUpAfterMs)) {
        return {false, 0};
    }
    DWORD wait = 0;
    if (!m_schedule.waitsMs.empty()) {
        wait = m_schedule.waitsMs[std::min(m_waits, m_schedule.waitsMs.size() - 1)];
    }
    if (m_waits < kQuickTries && retryAfterSeconds >= 0 &&
        retryAfterSeconds <= kLongestRetryAfterSeconds) {
        wait = static_cast<DWORD>(retryAfterSeconds * 1000);
    }
    ++m_waits;
    return {true, wait};
}
