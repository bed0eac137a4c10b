// Set once by the clean-up on the window thread, never cleared. A running worker checks it after
// every chunk, after its URL opened and while it waits for a retry; its internet session looks at
// it while it waits for the network.
#pragma once

#include <atomic>

extern std::atomic<bool> g_stopRequested;
