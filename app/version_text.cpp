/*
 * Turns each pinned key into a line with its id.
 */
#include "app/version_text.h"

#include "catalogue/pinned_keys.h"
#include "system/signature.h"

std::string PinnedKeyLines() {
    const auto& keys = PinnedListKeys();
    if (keys.empty()) {
        return "List keys: none\n";
    }
    std::string lines;
    for (const std::string& line : keys) {
        const auto key = ParseMinisignPublicKey(line);
        // A key that does not parse still gets its line, so lines and pinned keys match in number.
        lines +=
            "List key: " + (key ? MinisignKeyIdText(key->keyId) : std::string("(unusable)")) + "\n";
    }
    return lines;
}
