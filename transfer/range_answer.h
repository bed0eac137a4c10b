// What an answer to a request for the rest of a file says about the bytes it brings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct ContentRange {
    std::uint64_t first;
    std::uint64_t last;
    std::int64_t whole;  // the length of the whole resource; -1 when the answer leaves it open
};

// "bytes 100-199/200" or "bytes 100-199/*".
std::optional<ContentRange> ParseContentRange(const std::string& text);
// "bytes */200", the whole length a 416 names.
std::optional<std::uint64_t> ParseUnsatisfiedRange(const std::string& text);

// Whether an answer with these validators is of the version `validator` names.
bool IsSameVersion(const std::string& validator, const std::string& etag,
                   const std::string& lastModified);
