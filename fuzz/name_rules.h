// The rules for installer names written out a second way, by decoding code points, so the fuzz
// targets hold the reader's byte-range rules to an independent account of them.
#pragma once

#include <string_view>

namespace fuzz {

inline bool DecodesAsCleanText(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned lead = static_cast<unsigned char>(text[i]);
        std::size_t length;
        unsigned codePoint;
        unsigned least;
        if (lead < 0x80) {
            length = 1, codePoint = lead, least = 0;
        } else if ((lead >> 5) == 0x6) {
            length = 2, codePoint = lead & 0x1F, least = 0x80;
        } else if ((lead >> 4) == 0xE) {
            length = 3, codePoint = lead & 0x0F, least = 0x800;
        } else if ((lead >> 3) == 0x1E) {
            length = 4, codePoint = lead & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned next = static_cast<unsigned char>(text[i + k]);
            if ((next >> 6) != 0x2) {
                return false;
            }
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
        const bool control = codePoint < 0x20 || codePoint == 0x7F;
        if (codePoint < least || surrogate || codePoint > 0x10FFFF || control) {
            return false;
        }
        i += length;
    }
    return true;
}

// The format characters, by their UTF-8 bytes.
inline bool HoldsFormatBytes(std::string_view name) {
    for (const char* c :
         {"\u200B", "\u200C", "\u200D", "\u200E", "\u200F", "\u202A", "\u202B", "\u202C", "\u202D",
          "\u202E", "\u2060", "\u2066", "\u2067", "\u2068", "\u2069", "\uFEFF"}) {
        if (name.find(c) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

// Composition (NFC) is Qt's to judge; it is checked beside these rules.
inline bool UsableName(std::string_view name, bool composed) {
    const bool plain = !name.empty() && name != "." && name != ".." &&
                       name.find_first_of("\\/:") == std::string_view::npos;
    return plain && DecodesAsCleanText(name) && name != "Plumwick.csv" &&
           name != "Plumwick.csv.minisig" && name != "Plumwick.lock" && name != "Plumwick.socket" &&
           !name.ends_with(".part") && !name.ends_with(' ') && !name.ends_with('.') &&
           !HoldsFormatBytes(name) && composed;
}

}  // namespace fuzz
