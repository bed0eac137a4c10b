// The list keys a test binary pins. A test program that compiles test_keys.cpp in takes these
// instead of the build's (its own definition of PinnedListKeys wins over the library's).
#pragma once

#include <string>
#include <vector>

void PinListKeysForTest(std::vector<std::string> keys);
