// The time of the user's action in a launcher's start id.
#include <gtest/gtest.h>

#include "windowing/x11_activation.h"

namespace {

TEST(StartId, OnlyAPlainTimeAtTheEndCounts) {
    // The last _TIME counts, so the second id gives 4294967295, the largest 32-bit value; one more
    // is refused, not wrapped. Zero, a sign, a trailing space or missing digits give no time
    // either.
    const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
        {"openbox-1234-host-Plumwick-0_TIME98765", 98765u},
        {"a_TIME1_TIME4294967295", 4294967295u},
        {"no time here", std::nullopt},
        {"x_TIME", std::nullopt},
        {"x_TIME0", std::nullopt},
        {"x_TIME4294967296", std::nullopt},
        {"x_TIME12 ", std::nullopt},
        {"x_TIME-5", std::nullopt},
        {"x_TIME99999999999999999999", std::nullopt},
    };
    for (const auto& [id, time] : cases) {
        EXPECT_EQ(StartIdTime(id), time) << id;
    }
}

}  // namespace
