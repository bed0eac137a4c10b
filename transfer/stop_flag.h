// Set once by the clean-up on the window thread, never cleared; a running worker checks it after
// every chunk it writes.
#pragma once

#include <atomic>

extern std::atomic<bool> g_stopRequested;
