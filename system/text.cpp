/*
 * Compares, trims and escapes text byte by byte. Both comparisons fold each byte with FoldCase,
 * and HexEscape leaves the choice of bytes to a predicate such as the two at the end.
 */
#include "system/text.h"

char FoldCase(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    // With equal sizes, a prefix match covers the whole text.
    return a.size() == b.size() && StartsWithNoCase(a, b);
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (FoldCase(text[i]) != FoldCase(prefix[i])) {
            return false;
        }
    }
    return true;
}

std::string_view TrimSpace(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    // For " ab " the first kept index is 1 and the last 2, so the length is 2 - 1 + 1 = 2.
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string HexEscape(std::string_view text, bool (*keep)(unsigned char)) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(text.size());
    for (char byte : text) {
        // Where char is signed, a byte like 0xE9 would be negative and index outside kHex;
        // unsigned, it gives "%E9".
        const auto c = static_cast<unsigned char>(byte);
        if (keep(c)) {
            escaped += byte;
        } else {
            escaped += '%';
            escaped += kHex[c >> 4];
            escaped += kHex[c & 0x0F];
        }
    }
    return escaped;
}

bool IsUrlUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

bool IsPrintableAscii(unsigned char c) {
    return c >= 0x20 && c < 0x7F;
}
