#include "transfer/stop_flag.h"

std::atomic<bool> g_stopRequested{false};
