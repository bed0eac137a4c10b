// The user's private temporary directory, and every path the program builds inside it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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

// The base without TMPDIR: large files belong on a persistent disk, and /tmp is often memory.
constexpr const char* kDefaultTempBase = "/var/tmp";

// "${TMPDIR:-/var/tmp}/<prefix><uid>/", made with mode 0700 when missing, and whether it can be
// used: a symlink, a non-directory, a foreign owner or group/other access make it unusable. No
// length limit applies here: a short name fits wherever the directory itself does.
PrivateDirCheck CheckPrivateDir(std::string_view prefix);

// The longest path the program builds, as the kernel counts it (PATH_MAX without the NUL).
constexpr std::size_t kMaxPrivatePathLength = 4095;

// The caller's private directory: its name's prefix, and the longest file name it keeps there.
struct PrivateDirName {
    std::string_view prefix;
    std::size_t longestName = 0;
};

// Every path into the private directory is built here, under the longest name the caller keeps
// there. A directory too deep for that name fails for every name, so callers that give the same
// limit all work under a long TMPDIR or all fail.
// The directory with its trailing '/', or empty when it is unusable or too deep.
std::string PrivateDirPath(const PrivateDirName& dir);
// The directory followed by `name`, or empty when the directory is unusable or too deep, or the
// name is not a plain file name of at most `dir.longestName` characters.
std::string PrivateFilePath(const PrivateDirName& dir, std::string_view name);
