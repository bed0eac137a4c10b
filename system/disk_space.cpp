#include "system/disk_space.h"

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
