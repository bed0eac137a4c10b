/*
 * Splits the build's LIST_PUBLIC_KEYS text at ';' on the first call and hands every caller that
 * same vector.
 */
#include "catalogue/pinned_keys.h"

#include <sstream>

#include "build_settings.h"

const std::vector<std::string>& PinnedListKeys() {
    static const std::vector<std::string> keys = [] {
        // The build's list, separated by ';' as CMake writes lists.
        std::vector<std::string> found;
        std::istringstream all(LIST_PUBLIC_KEYS);
        for (std::string key; std::getline(all, key, ';');) {
            // Skipping empty pieces keeps "a;;b" at two keys and an empty setting at none, which
            // ListKeysPinned relies on.
            if (!key.empty()) {
                found.push_back(key);
            }
        }
        return found;
    }();
    return keys;
}
