// The stop of the running transfer: set once by the clean-up on the window thread, never cleared.
// A running worker checks it after every chunk, after its URL opened and before it creates any
// file; every wait of the worker (the network, a retry's pause) ends as soon as it is set.
//
// Beside it, what the desktop says of the network: its reachability, and a wake after the system
// slept. Either ends a retry's wait at once, so a transfer tries again when it may succeed.
#pragma once

#include <atomic>
#include "system/network_reach.h"

#include "system/types.h"

extern std::atomic<bool> g_stopRequested;

// Sets g_stopRequested and wakes every wait of the running transfers.
void RequestStop();

// How a retry's wait ended.
enum class RetryWaitEnd { Elapsed, Woken, Stopped };

// The desktop's word on the network (Unknown where it has none); a change ends every retry wait.
void ReportNetworkReach(NetworkReach reach);
NetworkReach CurrentNetworkReach();
// Ends every retry wait at once without stopping anything (the system woke from sleep).
void WakeWaitingTransfers();
// Waits `ms` before a retry; ends early on a stop, a change of reachability or a wake.
RetryWaitEnd WaitBeforeRetry(DWORD ms);
