// Byte-wise text helpers every room shares: ASCII case folding, %XX escaping, UTF-8 and the
// Windows code page the list's texts may come in. They never look at a locale, so a header name,
// a scheme or an escaped byte means the same on every system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

// 'A'..'Z' become 'a'..'z'; every other byte stays.
char FoldCase(char c);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
// Without the blanks, tabs and line ends around it.
std::string_view TrimSpace(std::string_view text);
// The number `digits` spells in ASCII decimal, when it is nothing else (no sign, no blank, not
// empty) and is at most `most`.
std::optional<std::uint64_t> ParseDecimal(
    std::string_view digits, std::uint64_t most = std::numeric_limits<std::uint64_t>::max());

// Each byte for which `keep` is false becomes '%' and two upper-case hex digits.
std::string HexEscape(std::string_view text, bool (*keep)(unsigned char));
// The unreserved characters of a URL: letters, digits, '-', '.', '_', '~'.
bool IsUrlUnreserved(unsigned char c);
// A plain printable ASCII character, blank included.
bool IsPrintableAscii(unsigned char c);

// True when `text` is well-formed UTF-8: no overlong forms, no surrogates, nothing beyond
// U+10FFFF. The code points go to `codePoints` when given, also for a text that is not.
bool DecodeUtf8(std::string_view text, std::u32string* codePoints = nullptr);
// Windows-1252 bytes as UTF-8; the five bytes that code page leaves unassigned show as U+FFFD.
std::string Utf8FromWindows1252(std::string_view bytes);
// The longest start of the UTF-8 `text` of at most `limit` bytes that ends on a character's end.
std::size_t Utf8PrefixLength(std::string_view text, std::size_t limit);
