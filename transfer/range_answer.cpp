/*
 * Reads the range forms of an answer with sscanf and compares validators, so that a resumed body
 * can be matched to the bytes in hand. Text that does not fit a form to its last character gives
 * nullopt.
 */
#include "transfer/range_answer.h"

#include <cstdio>

std::optional<ContentRange> ParseContentRange(const std::string& text) {
    unsigned long long first = 0;
    unsigned long long last = 0;
    unsigned long long whole = 0;
    int used = 0;
    // %n adds nothing to the count of 3 but records where matching ended: "bytes 0-99/200x" stops
    // at 14 of 15 characters and is refused.
    if (std::sscanf(text.c_str(), "bytes %llu-%llu/%llu%n", &first, &last, &whole, &used) == 3 &&
        static_cast<std::size_t>(used) == text.size() && first <= last && last < whole &&
        whole <= INT64_MAX) {
        return ContentRange{first, last, static_cast<std::int64_t>(whole)};
    }
    used = 0;
    if (std::sscanf(text.c_str(), "bytes %llu-%llu/*%n", &first, &last, &used) == 2 &&
        static_cast<std::size_t>(used) == text.size() && first <= last) {
        return ContentRange{first, last, -1};
    }
    return std::nullopt;
}

std::optional<std::uint64_t> ParseUnsatisfiedRange(const std::string& text) {
    unsigned long long whole = 0;
    int used = 0;
    if (std::sscanf(text.c_str(), "bytes */%llu%n", &whole, &used) == 1 &&
        static_cast<std::size_t>(used) == text.size()) {
        return whole;
    }
    return std::nullopt;
}

bool IsSameVersion(const std::string& validator, const std::string& etag,
                   const std::string& lastModified) {
    // Without the empty check, an answer lacking an ETag would equal an empty validator and pass
    // as the same version.
    return !validator.empty() && (etag == validator || lastModified == validator);
}
