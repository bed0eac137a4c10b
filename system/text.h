// Byte-wise text helpers every room shares: ASCII case folding and %XX escaping. They never look
// at a locale, so a header name, a scheme or an escaped byte means the same on every system.
#pragma once

#include <string>
#include <string_view>

// 'A'..'Z' become 'a'..'z'; every other byte stays.
char FoldCase(char c);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
// Without the blanks, tabs and line ends around it.
std::string_view TrimSpace(std::string_view text);

// Each byte for which `keep` is false becomes '%' and two upper-case hex digits.
std::string HexEscape(std::string_view text, bool (*keep)(unsigned char));
// The unreserved characters of a URL: letters, digits, '-', '.', '_', '~'.
bool IsUrlUnreserved(unsigned char c);
// A plain printable ASCII character, blank included.
bool IsPrintableAscii(unsigned char c);
