/*
 * Sorts statuses and connection failures into passing and lasting ones, and grants a bounded
 * number of further attempts. Resumes and retries are counted apart and neither count is set back,
 * so one policy object grants at most 3 resumes plus 2 retries.
 */
#include "transfer/retry_policy.h"

#include <atomic>

namespace {

constexpr int kRetries = 2;
constexpr int kResumes = 3;
constexpr std::int64_t kLongestRetryAfterSeconds = 30;

std::atomic<DWORD> g_retryDelaysMs[kRetries] = {1000, 3000};

}  // namespace

bool IsTransientStatus(DWORD status) {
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

bool IsTransientFailure(InternetError kind) {
    switch (kind) {
        case InternetError::CannotConnect:
        case InternetError::TimedOut:
        case InternetError::ConnectionReset:
        case InternetError::EmptyReply:
        case InternetError::BodyCutShort:
            return true;
        default:
            return false;
    }
}

CRetryPolicy::Next CRetryPolicy::AfterTransientFailure(bool newBytes,
                                                       std::int64_t retryAfterSeconds) {
    if (newBytes) {
        // The connection broke while it was working: pick up where it stopped.
        if (m_resumes == kResumes) {
            return {false, 0};
        }
        ++m_resumes;
        return {true, 0};
    }
    if (m_retries == kRetries) {
        return {false, 0};
    }
    // The index is taken before the increment, so the first retry waits 1000 ms and the second
    // 3000 ms; the check above keeps it inside the array.
    DWORD wait = g_retryDelaysMs[m_retries++].load();
    // A value of 5 gives 5000 ms and 0 an immediate retry, while -1 or 31 leaves the table's wait.
    if (retryAfterSeconds >= 0 && retryAfterSeconds <= kLongestRetryAfterSeconds) {
        wait = static_cast<DWORD>(retryAfterSeconds * 1000);
    }
    return {true, wait};
}

void SetRetryDelaysForTesting(DWORD firstMs, DWORD secondMs) {
    g_retryDelaysMs[0].store(firstMs);
    g_retryDelaysMs[1].store(secondMs);
}
