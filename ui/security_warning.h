// The question before a downloaded program starts, and what the user is told when it was not.
#pragma once

#include <string>

#include "system/checked_program.h"
#include "system/types.h"

// The user is asked ("Security Warning", owned by the application's main window, No the default,
// Yes only by a deliberate act); only Yes starts it, and only when the file is still the one asked
// about (system/checked_program.h). `expectedSha256` is the hash its list gave (64 lowercase hex
// digits, or empty). With a key pinned the file is hashed through the descriptor that would be
// started, before the question: a file that does not match is not offered at all; one that does
// is said to match the signed list. TRUE when the program was started; otherwise `why` (when
// given) is the refusal, or None after a No.
BOOL RunDownloadedProgram(const char* path, const char* expectedSha256 = "",
                          ProgramRefusal* why = nullptr);

// The text of the box that says why the installer `name` was not started.
std::string WhyNotStarted(const std::string& name, ProgramRefusal why);
