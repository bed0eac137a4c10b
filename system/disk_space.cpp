#include "system/disk_space.h"

#include <sys/statvfs.h>

bool GetFreeSpace(const char* directory, std::uint64_t& bytes) {
    struct statvfs info {};
    if (statvfs(directory, &info) != 0) {
        return false;
    }
    // The blocks kept for root are not counted: a program of the user's cannot count on them.
    bytes = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    return true;
}
