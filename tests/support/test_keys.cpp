/*
 * Holds the pinned keys in one function-local vector, empty until PinListKeysForTest replaces the
 * whole set.
 */
#include "tests/support/test_keys.h"

#include "catalogue/pinned_keys.h"

namespace {

std::vector<std::string>& Keys() {
    static std::vector<std::string> keys;
    return keys;
}

}  // namespace

void PinListKeysForTest(std::vector<std::string> keys) {
    Keys() = std::move(keys);
}

const std::vector<std::string>& PinnedListKeys() {
    return Keys();
}
