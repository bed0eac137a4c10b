#include "system/disk_space.h"

#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>

bool GetFileSystemRoom(const char* directory, FileSystemRoom& room) {
    struct statvfs info {};
    if (statvfs(directory, &info) != 0) {
        return false;
    }
    // The blocks kept for root are not counted: a program of the user's cannot count on them.
    room.free = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    room.total = static_cast<std::uint64_t>(info.f_blocks) * info.f_frsize;
    return true;
}

bool ReservingPlacesBlocks(const char* path) {
    struct statfs info {};
    if (statfs(path, &info) != 0) {
        return false;
    }
    // Memory-backed: the reservation allocates and clears the pages themselves, about 0.7 s per
    // GiB during which nothing is received, and it helps no placement.
    switch (static_cast<unsigned long>(info.f_type)) {
        case TMPFS_MAGIC:
        case RAMFS_MAGIC:
        case HUGETLBFS_MAGIC:
            return false;
        default:
            return true;
    }
}
