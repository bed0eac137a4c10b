// The question before a downloaded program starts.
#pragma once

#include "system/types.h"

// The user is asked ("Security Warning", owned by the application's main window, No the
// default); only Yes starts it, and only when the file is still the one asked about
// (system/checked_program.h). `expectedSha256` is the hash its list gave (64 lowercase hex
// digits, or empty). With a key pinned the file is hashed through the descriptor that would be
// started, before the question: a file that does not match is not offered at all; one that does
// is said to match the signed list. TRUE when the program was started.
BOOL RunDownloadedProgram(const char* path, const char* expectedSha256 = "");
