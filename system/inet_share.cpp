#include "system/inet_share.h"

#include <mutex>

namespace {

// One lock for each kind of shared data, and the flag that lends the share out. Leaked on
// purpose, like the share itself: a worker may still be running while the process ends.
struct RunShare {
    CURLSH* share = nullptr;
    std::mutex locks[CURL_LOCK_DATA_LAST];
    std::mutex lending;
    bool lent = false;
};

void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<RunShare*>(user)->locks[data].lock();
}

void Unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<RunShare*>(user)->locks[data].unlock();
}

// A new share, or nullptr when curl cannot make one.
CURLSH* MakeShare(RunShare* run) {
    if (InternetGlobalInit() != CURLE_OK) {
        return nullptr;
    }
    CURLSH* share = curl_share_init();
    if (share == nullptr) {
        return nullptr;
    }
    CURLSHcode set = curl_share_setopt(share, CURLSHOPT_USERDATA, run);
    for (CURLSHcode next :
         {curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Lock),
          curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Unlock),
          curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT),
          curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS),
          curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION)}) {
        set = set != CURLSHE_OK ? set : next;
    }
    if (set != CURLSHE_OK) {
        curl_share_cleanup(share);
        return nullptr;
    }
    return share;
}

RunShare& Shared() {
    static RunShare* run = [] {
        auto* made = new RunShare;
        made->share = MakeShare(made);
        return made;
    }();
    return *run;
}

}  // namespace

CURLcode InternetGlobalInit() {
    // Never cleaned up, since a worker may still be running while the process ends.
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    return result;
}

CURLSH* BorrowRunShare() {
    RunShare& run = Shared();
    std::lock_guard guard(run.lending);
    if (run.share == nullptr || run.lent) {
        return nullptr;
    }
    run.lent = true;
    return run.share;
}

void ReturnRunShare(CURLSH* share) {
    RunShare& run = Shared();
    std::lock_guard guard(run.lending);
    if (share != nullptr && share == run.share) {
        run.lent = false;
    }
}

void CloseRunConnections() {
    RunShare& run = Shared();
    std::lock_guard guard(run.lending);
    if (run.share == nullptr || run.lent) {
        return;  // a transfer is using them
    }
    // Cleaning the share up closes what it kept; the next transfer starts a new one.
    if (curl_share_cleanup(run.share) == CURLSHE_OK) {
        run.share = MakeShare(&run);
    }
}
