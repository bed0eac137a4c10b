/*
 * Defines the two process-wide run flags, both false at program start.
 */
#include "coordinator/flags.h"

bool g_listLoaded = false;
bool g_allDone = false;
