/*
 * Lets one call end both the pauses in WaitUnlessStopped and the network transfers.
 */
#include "transfer/stop_flag.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "system/inet.h"

std::atomic<bool> g_stopRequested{false};

namespace {

// Leaked on purpose: a worker may still wait on them while the process ends.
std::mutex& StopLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

std::condition_variable& StopSeen() {
    static auto* seen = new std::condition_variable;
    return *seen;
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

bool WaitUnlessStopped(DWORD ms) {
    std::unique_lock guard(StopLock());
    // wait_for returns the predicate's value, so a stop requested earlier gives false at once.
    return !StopSeen().wait_for(guard, std::chrono::milliseconds(ms),
                                [] { return g_stopRequested.load(); });
}
