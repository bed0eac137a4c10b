#include "transfer/stop_flag.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "system/inet.h"

std::atomic<bool> g_stopRequested{false};

namespace {

std::atomic<NetworkReach> g_reach{NetworkReach::Unknown};
// Raised by every wake; a wait that sees it change ends. Guarded by StopLock.
std::uint64_t g_wakes = 0;

// Leaked on purpose: a worker may still wait on them while the process ends.
std::mutex& StopLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

std::condition_variable& StopSeen() {
    static auto* seen = new std::condition_variable;
    return *seen;
}

void WakeAll() {
    {
        std::lock_guard guard(StopLock());
        ++g_wakes;
    }
    StopSeen().notify_all();
}

}  // namespace

void RequestStop() {
    {
        // Set under the lock, or a waiter that had tested the flag but not yet slept would miss
        // the notify.
        std::lock_guard guard(StopLock());
        g_stopRequested = true;
    }
    StopSeen().notify_all();
    WakeInternetTransfers();
}

void ReportNetworkReach(NetworkReach reach) {
    if (g_reach.exchange(reach) != reach) {
        WakeAll();
    }
}

NetworkReach CurrentNetworkReach() {
    return g_reach.load();
}

void WakeWaitingTransfers() {
    WakeAll();
}

RetryWaitEnd WaitBeforeRetry(DWORD ms) {
    std::unique_lock guard(StopLock());
    const std::uint64_t wakes = g_wakes;
    StopSeen().wait_for(guard, std::chrono::milliseconds(ms),
                        [&] { return g_stopRequested.load() || g_wakes != wakes; });
    if (g_stopRequested.load()) {
        return RetryWaitEnd::Stopped;
    }
    return g_wakes != wakes ? RetryWaitEnd::Woken : RetryWaitEnd::Elapsed;
}
