// How much a file may still grow on the filesystem that holds a folder, and whether setting room
// aside there is worth its cost.
#pragma once

#include <cstdint>

struct FileSystemRoom {
    std::uint64_t free;   // what an unprivileged writer may still put there
    std::uint64_t total;  // the file system's size
};
// Of the filesystem holding `directory`; false when that cannot be told.
bool GetFileSystemRoom(const char* directory, FileSystemRoom& room);

// Whether reserving room for a file at `path` places blocks on a disk, cheaply, ahead of the
// writes. False on filesystems held in memory, where a reservation fills every page at once, and
// when the filesystem cannot be told.
bool ReservingPlacesBlocks(const char* path);
