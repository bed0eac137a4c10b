// How much a file may still grow on the filesystem that holds a folder.
#pragma once

#include <cstdint>

struct FileSystemRoom {
    std::uint64_t free;   // what an unprivileged writer may still put there
    std::uint64_t total;  // the file system's size
};
// Of the filesystem holding `directory`; false when that cannot be told.
bool GetFileSystemRoom(const char* directory, FileSystemRoom& room);
