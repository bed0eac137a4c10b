// The stop of the running transfer: set once by the clean-up on the window thread, never cleared.
// A running worker checks it after every chunk, after its URL opened and before it creates any
// file; every wait of the worker (the network, a retry's pause) ends as soon as it is set.
#pragma once

#include <atomic>

#include "system/types.h"

extern std::atomic<bool> g_stopRequested;

// Sets g_stopRequested and wakes every wait of the running transfers.
void RequestStop();
// Waits `ms`, or less once a stop is requested: true when the whole wait passed.
bool WaitUnlessStopped(DWORD ms);
