/*
 * Compares, trims, parses, escapes and re-encodes text byte by byte, with no state kept between
 * calls. Bytes are widened to unsigned char before range tests or table lookups, since a plain
 * char may be negative from 0x80 up. DecodeUtf8 gets the shape of each sequence from ReadLead and
 * checks the rest against it, while Utf8FromWindows1252 goes the other way through AppendUtf8.
 */
#include "system/text.h"

#include <charconv>

char FoldCase(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    // With equal sizes the prefix test covers the whole of both texts.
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
    // The result is a view into the caller's storage, valid only as long as that is. A byte to
    // keep exists here, so the second search cannot fail: for "  ab " first is 2, the last is 3,
    // and the length is 2.
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::optional<std::uint64_t> ParseDecimal(std::string_view digits, std::uint64_t most) {
    // from_chars takes no '+' and, for an unsigned type, no '-', but it reads a start only.
    if (digits.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, value);
    // Three ways to fail: no leading digit or a value beyond 64 bits sets the error, "12a" stops
    // before its end, and a value over the inclusive limit is refused. Leading zeros pass, so
    // "007" gives 7.
    if (error != std::errc() || stop != end || value > most) {
        return std::nullopt;
    }
    return value;
}

std::string HexEscape(std::string_view text, bool (*keep)(unsigned char)) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(text.size());
    for (char byte : text) {
        const auto c = static_cast<unsigned char>(byte);
        if (keep(c)) {
            escaped += byte;
        } else {
            escaped += '%';
            // The high half of the byte comes first: 0xE9 gives indexes 14 and 9, hence "%E9".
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

namespace {

// The lead byte fixes a sequence's length and the range of its second byte, which is what
// excludes overlong forms, surrogates and values past U+10FFFF. Length 0: no lead byte.
struct Utf8Lead {
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
};

// Bytes 0x80 to 0xC1 and 0xF5 up match no case and get length 0. The special cases narrow the
// second byte: after 0xE0 it starts at 0xA0, as a lower one would spell a value that fits in two
// bytes.
Utf8Lead ReadLead(unsigned char lead) {
    if (lead < 0x80) {
        return {1, 0, 0};
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return {2};
    }
    if (lead == 0xE0) {
        return {3, 0xA0, 0xBF};
    }
    if (lead == 0xED) {
        return {3, 0x80, 0x9F};
    }
    if (lead >= 0xE1 && lead <= 0xEF) {
        return {3};
    }
    if (lead == 0xF0) {
        return {4, 0x90, 0xBF};
    }
    if (lead >= 0xF1 && lead <= 0xF3) {
        return {4};
    }
    if (lead == 0xF4) {
        return {4, 0x80, 0x8F};
    }
    return {};
}

// Writes at most three bytes, so `c` must be below 0x10000, which holds for the table's entries
// and for single bytes. 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// 0x80 to 0x9F; the rest of the code page is Latin-1.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

}  // namespace

bool DecodeUtf8(std::string_view text, std::u32string* codePoints) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const Utf8Lead form = ReadLead(lead);
        // The length check comes before the inner loop, which can then read text[i + k] without
        // passing the end of a cut-off sequence.
        if (form.length == 0 || text.size() - i < form.length) {
            return false;
        }
        // The shift leaves just the lead's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and
        // 4. For E2 82 AC, c runs 0x2, 0x82, 0x20AC.
        char32_t c = form.length == 1 ? lead : lead & (0x7F >> form.length);
        for (std::size_t k = 1; k < form.length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            const unsigned char low = k == 1 ? form.low : 0x80;
            const unsigned char high = k == 1 ? form.high : 0xBF;
            if (next < low || next > high) {
                return false;
            }
            c = (c << 6) | (next & 0x3F);
        }
        if (codePoints != nullptr) {
            codePoints->push_back(c);
        }
        i += form.length;
    }
    return true;
}

std::string Utf8FromWindows1252(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        AppendUtf8(out, c >= 0x80 && c < 0xA0 ? kWindows1252High[c - 0x80] : c);
    }
    return out;
}

std::size_t Utf8PrefixLength(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) {
        return text.size();
    }
    std::size_t end = limit;
    // Back over continuation bytes to the start of the character that would be split.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return end;
}
