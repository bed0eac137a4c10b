/*
 * Builds the per-user directory path, creates the directory if needed and judges what stands
 * there. PrivateFilePath vets the name, then goes through PrivateDirPath to CheckPrivateDir, so
 * each path request repeats the check on disk.
 */
#include "system/private_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

PrivateDirCheck CheckPrivateDir(std::string_view prefix) {
    PrivateDirCheck check;
    const char* base = std::getenv("TMPDIR");
    if (base == nullptr || *base == '\0') {
        base = kDefaultTempBase;
    }
    std::string dir = base;
    if (base[0] != '/') {
        check.fault = PrivateDirFault::RelativeBase;  // it would move with the working directory
        check.path = dir;
        return check;
    }
    // "/tmp//" shrinks to "/tmp" and gets one slash back below; a base of "/" stays as it is.
    while (dir.size() > 1 && dir.back() == '/') {
        dir.pop_back();
    }
    if (dir != "/") {
        dir += '/';
    }
    dir += prefix;
    dir += std::to_string(geteuid());
    check.path = dir;

    // EEXIST is no failure here: whatever already has the name is judged below.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        check.fault = PrivateDirFault::Missing;
        check.error = errno;
        return check;
    }
    struct stat info {};
    // lstat looks at the name itself; stat would follow a link and hide it.
    if (lstat(dir.c_str(), &info) != 0) {
        check.fault = PrivateDirFault::Missing;
        check.error = errno;
        return check;
    }
    // Someone else's directory, or one others can write into, could hold planted links.
    if (S_ISLNK(info.st_mode)) {
        check.fault = PrivateDirFault::Link;
    } else if (!S_ISDIR(info.st_mode)) {
        check.fault = PrivateDirFault::NotDirectory;
    } else if (info.st_uid != geteuid()) {
        check.fault = PrivateDirFault::NotOurs;
    } else if ((info.st_mode & 077) != 0) {
        check.fault = PrivateDirFault::OpenToOthers;
    } else {
        check.path += '/';
    }
    return check;
}

std::string PrivateDirPath(const PrivateDirName& dir) {
    PrivateDirCheck check = CheckPrivateDir(dir.prefix);
    // The size test comes first because the unsigned subtraction would wrap. A 4090-byte path
    // leaves 5 bytes for the longest name.
    if (check.fault != PrivateDirFault::None || check.path.size() > kMaxPrivatePathLength ||
        dir.longestName > kMaxPrivatePathLength - check.path.size()) {
        return {};
    }
    return check.path;
}

std::string PrivateFilePath(const PrivateDirName& dir, std::string_view name) {
    // An embedded NUL would cut the path short once it is used as a C string.
    if (name.empty() || name == "." || name == ".." || name.size() > dir.longestName ||
        name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
        return {};
    }
    std::string path = PrivateDirPath(dir);
    return path.empty() ? path : path.append(name);
}
