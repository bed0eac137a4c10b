// The run's process-wide flags, owned by the coordinator (g_stopRequested lives with the worker
// that reads it).
#pragma once

#include "transfer/stop_flag.h"

extern bool g_listLoaded;  // the list has been loaded; clicks on the list are ignored before
extern bool g_allDone;     // no transfer is left: no exit question, no install reminder
