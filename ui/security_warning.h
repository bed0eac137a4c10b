// The question before a downloaded program starts.
#pragma once

#include "system/types.h"

// Every downloaded program counts as unsigned, so the user is asked ("Security Warning", owned by
// the application's main window, No the default); only Yes starts it, and only when the file is
// still the one asked about (system/checked_program.h). TRUE when the program was started.
BOOL RunDownloadedProgram(const char* path);
