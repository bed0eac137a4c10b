/*
 * Settles on one directory per effective user under TMPDIR or /tmp, makes it when missing and
 * examines it before handing out a path inside it. CheckPrivateDir does the work and names the
 * fault; the other functions turn a fault into an empty string or 0. Nothing is cached, so each
 * call consults the environment and the file system again.
 */
#include "system/private_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

std::string PrivateTempDir() {
    PrivateDirCheck check = CheckPrivateDir();
    return check.fault == PrivateDirFault::None ? check.path : std::string();
}

}  // namespace

PrivateDirCheck CheckPrivateDir() {
    PrivateDirCheck check;
    const char* base = std::getenv("TMPDIR");
    if (base == nullptr || *base == '\0') {
        base = "/tmp";
    }
    std::string dir = base;
    if (base[0] != '/') {
        check.fault = PrivateDirFault::RelativeBase;  // it would move with the working directory
        check.path = dir;
        return check;
    }
    // "/var/tmp//" and "/var/tmp" must give the same directory; a lone "/" stays, and gets no
    // second slash below.
    while (dir.size() > 1 && dir.back() == '/') {
        dir.pop_back();
    }
    if (dir != "/") {
        dir += '/';
    }
    dir += "Plumwick-" + std::to_string(geteuid());
    check.path = dir;

    // EEXIST is no failure yet: whatever already stands there is judged below.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        check.fault = PrivateDirFault::Missing;
        check.error = errno;
        return check;
    }
    struct stat info {};
    // lstat looks at a symbolic link itself; stat would report its target and the link test could
    // never match.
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

DWORD GetTempPathA(DWORD bufferLength, char* buffer) {
    const std::string dir = PrivateTempDir();
    if (dir.empty() || buffer == nullptr || dir.size() + 1 > bufferLength) {
        return 0;
    }
    std::memcpy(buffer, dir.c_str(), dir.size() + 1);
    return static_cast<DWORD>(dir.size());
}

std::string PrivateDirPath(std::size_t longestName) {
    std::string dir = PrivateTempDir();
    // The directory's size is tested first so that the unsigned subtraction cannot wrap. A
    // directory of 4000 characters leaves room for a longestName of up to 95.
    if (dir.empty() || dir.size() > kMaxPrivatePathLength ||
        longestName > kMaxPrivatePathLength - dir.size()) {
        return {};
    }
    return dir;
}

std::string PrivateFilePath(std::string_view name, std::size_t longestName) {
    // A slash or ".." could lead out of the directory, and a NUL would end the path early once it
    // is used as a C string.
    if (name.empty() || name == "." || name == ".." || name.size() > longestName ||
        name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
        return {};
    }
    std::string dir = PrivateDirPath(longestName);
    return dir.empty() ? dir : dir.append(name);
}
