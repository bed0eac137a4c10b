// Where the download run stands. The coordinator writes it; the windows read it.
#pragma once

#include <cstdint>

#include "catalogue/list_problem.h"

// Where the installer now arriving stands, for the status line and the taskbar.
struct TransferStatus {
    int ordinal = 0;  // 1 for the run's first installer; 0 while none arrives
    int count = 0;    // the installers this run downloads
    std::int64_t bytes = 0;
    std::int64_t expected = 0;  // 0 when unknown
    int waitMs = 0;  // the transfer (the list's too) waits this long for its next try; 0: it runs
    std::int64_t listedToCome = 0;  // the size column's bytes of the installers still waiting
};

struct RunState {
    bool listLoaded = false;  // the list has been loaded; clicks on the list are ignored before
    bool allDone = false;     // no transfer is left: no exit question, no install reminder
    bool leaving = false;     // the clean-up has begun: nothing new starts or asks
    ListProblem listProblem = ListProblem::None;
    int transfersInRun = 0;  // the records waiting when the list loaded
    int transfersFailed = 0;
    TransferStatus transfer;
};
