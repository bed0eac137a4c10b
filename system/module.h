// The running program's own path and name.
#pragma once

#include <string>

#include "system/types.h"

// The running program's full path; empty when it cannot be read.
std::string ThisProgramPath();

// The running program's full path (the module argument is ignored: there is only the program).
// Gives its length, or 0 when it cannot be read or does not fit.
DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size);

// The program file's name without folder and extension (from the last dot on); fixed at first use.
const char* AfxGetAppName();
