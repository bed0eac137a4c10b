// The publisher's list keys this build pins: minisign public keys, the base64 line of a
// `minisign -G` public key file each. None pinned means lists are taken unsigned, as before.
#pragma once

#include <string>
#include <vector>

const std::vector<std::string>& PinnedListKeys();
inline bool ListKeysPinned() {
    return !PinnedListKeys().empty();
}
