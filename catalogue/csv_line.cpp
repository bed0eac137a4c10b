#include "catalogue/csv_line.h"

#include <limits>

namespace {

bool IsAtoiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// atoi's reading of a number: white space, an optional sign, decimal digits up to the first other
// character. Out-of-range values saturate, where atoi itself would be undefined.
std::int32_t ConvertAsAtoi(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && IsAtoiSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate the magnitude in 64 bits and stop growing it once past the 32-bit range.
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > kLimit) {
            magnitude = kLimit;
        }
    }
    std::int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<std::int32_t>::max()) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(value);  // -kLimit is exactly the 32-bit minimum
}

}  // namespace

unsigned CCsvLine::Length() const {
    // Leaves room for ReadInt's step past the end, so `pos` never wraps.
    constexpr std::size_t kMax = std::numeric_limits<unsigned>::max() - 1;
    return static_cast<unsigned>(line.size() < kMax ? line.size() : kMax);
}

CCsvLine& CCsvLine::SetLine(const std::string& text) {
    line = text;
    pos = 0;
    return *this;
}

CCsvLine& CCsvLine::SkipBlanks() {
    const unsigned length = Length();
    while (pos < length && line[pos] == ' ') {
        ++pos;
    }
    return *this;
}

CCsvLine& CCsvLine::ReadText(std::string& out) {
    out.clear();
    SkipBlanks();
    const unsigned length = Length();
    const bool quoted = pos < length && line[pos] == '"';
    if (quoted) {
        ++pos;
    }
    const unsigned start = pos < length ? pos : length;
    while (pos < length) {
        const char c = line[pos];
        if (!quoted && c == ',') {
            break;
        }
        // A quote closes the field only at the very end of the line or before a comma; any
        // other quote, a doubled one included, is part of the text.
        if (quoted && c == '"' && (pos + 2 >= length || line[pos + 1] == ',')) {
            break;
        }
        ++pos;
    }
    out.assign(line, start, (pos < length ? pos : length) - start);
    if (quoted && pos < length && line[pos] == '"') {
        ++pos;
    }
    if (pos < length && line[pos] == ',') {
        ++pos;
    }
    return *this;
}

CCsvLine& CCsvLine::ReadInt(std::int32_t& out) {
    SkipBlanks();
    const unsigned length = Length();
    const unsigned start = pos < length ? pos : length;
    while (pos < length && line[pos] != ',') {
        ++pos;
    }
    const std::string text = line.substr(start, (pos < length ? pos : length) - start);
    // Past the comma, or past the end: either way the field is used up.
    if (pos < std::numeric_limits<unsigned>::max()) {
        ++pos;
    }
    out = ConvertAsAtoi(text);
    return *this;
}
