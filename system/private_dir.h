// The user's private temporary directory, and every path the program builds inside it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "system/types.h"

// The user's private temporary directory, "${TMPDIR:-/tmp}/Plumwick-<uid>/", created with mode
// 0700 when missing. Gives the length written (without the NUL), or 0 when no safe path can be
// given: an unusable TMPDIR, a symlink, a non-directory, a foreign owner or group/other access, or
// a buffer too small for the whole path (the path is never cut).
DWORD GetTempPathA(DWORD bufferLength, char* buffer);

// Why the private directory cannot be used.
enum class PrivateDirFault {
    None,
    RelativeBase,  // TMPDIR is not an absolute path
    Missing,       // it is not there and cannot be made (errno tells why)
    Link,          // a symbolic link stands in its place
    NotDirectory,
    NotOurs,       // owned by another user
    OpenToOthers,  // group or other users have access
};

struct PrivateDirCheck {
    PrivateDirFault fault = PrivateDirFault::None;
    std::string path;  // the directory, with its trailing '/' when usable
    int error = 0;     // errno for Missing
};

// Makes the directory when missing and says whether it can be used, without the length limit
// below: the lock's short name fits wherever the directory itself does.
PrivateDirCheck CheckPrivateDir();

// The longest path the program builds, as the kernel counts it (PATH_MAX without the NUL).
constexpr std::size_t kMaxPrivatePathLength = 4095;

// Every path into the private directory is built here, under the limit the caller gives: the
// longest name it keeps there. A directory too deep for that name fails for every name, so callers
// that give the same limit all work under a long TMPDIR or all fail.
// The directory with its trailing '/', or empty when it is unusable or too deep.
std::string PrivateDirPath(std::size_t longestName);
// The directory followed by `name`, or empty when the directory is unusable or too deep, or the
// name is not a plain file name of at most `longestName` characters.
std::string PrivateFilePath(std::string_view name, std::size_t longestName);
