// What a transfer may be told beyond the program's defaults: its session's time-outs and trust
// store, the waits between its attempts and how its worker starts. The program runs with the
// defaults; tests and benchmarks hand in shorter waits or a start that fails.
#pragma once

#include <functional>
#include <vector>

#include "system/inet.h"
#include "system/thread.h"
#include "system/types.h"

struct RetrySchedule {
    // The waits before the first tries again; the last one repeats without end.
    std::vector<DWORD> waitsMs{1000, 3000, 10000, 30000};
    // While the network is not known to be down, a transfer whose file gains no byte for this long
    // fails for good.
    DWORD giveUpAfterMs = 10 * 60 * 1000;
};

struct TransferOptions {
    InternetOptions internet;
    RetrySchedule retry;
    // Starts a worker's thread; FALSE when it could not be started.
    std::function<BOOL(CWinThread&)> startThread = [](CWinThread& thread) {
        return thread.CreateThread();
    };
};
