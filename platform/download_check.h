// The check for programs obtained from the Internet, and starting one once it passed.
#pragma once

#include "platform/types.h"

// There is no signature for downloaded programs here, so every one counts as unsigned and the
// user is asked ("Security Warning", owned by the application's main window, No the default).
// Refused without a question: anything but a regular file directly inside the private temporary
// directory. TRUE only after Yes.
BOOL CheckDownloadedProgram(const char* path);

// The check, then (only after Yes) makes the file executable for its owner and starts it by its
// full path with no arguments. TRUE when the program was started.
BOOL RunDownloadedProgram(const char* path);
