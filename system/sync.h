// The single-instance lock, the last error, and waiting.
#pragma once

#include "system/types.h"

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;

// An exclusive lock on the file `name` (a path; made when missing, never through a link), held
// until the process ends: the handle is never closed. When another process holds it the call
// still gives a handle and the last error is ERROR_ALREADY_EXISTS; when no lock can be made it
// gives nullptr with another last error.
HANDLE CreateMutexA(void* security, BOOL initialOwner, const char* name);

DWORD GetLastError();
void SetLastError(DWORD error);

void Sleep(DWORD milliseconds);
