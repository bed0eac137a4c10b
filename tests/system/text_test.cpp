// The byte-wise text helpers the rooms share.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "system/text.h"

namespace {

// Runs a table of strings through ParseDecimal and compares each result with the expected
// optional: a number when the whole string is ASCII digits and within the given most, nullopt
// otherwise, the empty string included. The most is inclusive, so under 65535 the text 65535
// passes and 65536 is refused.
TEST(TextTest, DecimalIsReadOnlyWhenItIsNothingButDigitsWithinTheMost) {
    constexpr std::uint64_t kAny = UINT64_MAX;
    struct Case {
        std::string_view digits;
        std::uint64_t most;
        std::optional<std::uint64_t> value;
    };
    const Case cases[] = {
        {"0", kAny, 0},
        {"007", kAny, 7},
        {"65535", 65535, 65535},
        {"65536", 65535, std::nullopt},
        {"18446744073709551615", kAny, UINT64_MAX},
        {"18446744073709551616", kAny, std::nullopt},  // past what the type holds
        {"", kAny, std::nullopt},
        {"+1", kAny, std::nullopt},
        {"-1", kAny, std::nullopt},
        {" 1", kAny, std::nullopt},
        {"1 ", kAny, std::nullopt},
        {"12a", kAny, std::nullopt},
        {"0x10", kAny, std::nullopt},
        {"\xd9\xa3", kAny, std::nullopt},  // a digit, but not an ASCII one
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseDecimal(c.digits, c.most), c.value) << '"' << c.digits << '"';
    }
}

}  // namespace
