#include "system/private_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

std::string PrivateTempDir() {
    const char* base = std::getenv("TMPDIR");
    if (base == nullptr || *base == '\0') {
        base = "/tmp";
    }
    if (base[0] != '/') {
        return {};  // a relative TMPDIR would move with the working directory
    }
    std::string dir = base;
    while (dir.size() > 1 && dir.back() == '/') {
        dir.pop_back();
    }
    if (dir != "/") {
        dir += '/';
    }
    dir += "Plumwick-" + std::to_string(geteuid());

    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return {};
    }
    struct stat info {};
    if (lstat(dir.c_str(), &info) != 0) {
        return {};
    }
    // Someone else's directory, or one others can write into, could hold planted links.
    if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
        return {};
    }
    return dir + '/';
}

}  // namespace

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
    if (dir.empty() || dir.size() > kMaxPrivatePathLength ||
        longestName > kMaxPrivatePathLength - dir.size()) {
        return {};
    }
    return dir;
}

std::string PrivateFilePath(std::string_view name, std::size_t longestName) {
    if (name.empty() || name == "." || name == ".." || name.size() > longestName ||
        name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
        return {};
    }
    std::string dir = PrivateDirPath(longestName);
    return dir.empty() ? dir : dir.append(name);
}
