// How much a file may still grow on the filesystem that holds a folder.
#pragma once

#include <cstdint>

// The bytes an unprivileged writer may still put on the filesystem holding `directory`; false
// when that cannot be told.
bool GetFreeSpace(const char* directory, std::uint64_t& bytes);
