// The progress figure past 32-bit sizes, which only an answer's length can give: the percent comes
// from the exact byte count, so the bar reaches its end where single precision would stall.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdint>
#include <ostream>
#include <vector>

#include "tests/transfer/worker_run.h"
#include "transfer/transfer_progress.h"

namespace {

constexpr std::int64_t kGiB = std::int64_t{1} << 30;

struct FigureCase {
    const char* name;
    std::int64_t expected;  // from the answer's length
    std::int64_t from;      // a part already on disk
    std::int64_t to;        // where a percent is reached
    UINT chunk;
    std::vector<int> percents;
};

void PrintTo(const FigureCase& c, std::ostream* out) {
    *out << c.name;
}

// The first byte count at which `percent` of `size` is reached.
constexpr std::int64_t AtPercent(std::int64_t size, int percent) {
    return (size * percent + 99) / 100;
}

std::vector<int> Range(int first, int last) {
    std::vector<int> values;
    for (int value = first; value <= last; ++value) {
        values.push_back(value);
    }
    return values;
}

class ProgressFigureTest : public testing::TestWithParam<FigureCase> {};

TEST_P(ProgressFigureTest, PercentsFollowTheExactByteCount) {
    const FigureCase& c = GetParam();
    NoticeLog log;
    CTransferProgress progress(log.Hwnd(), 0);
    progress.ExpectBytes(c.expected);
    progress.StandAt(static_cast<std::uint64_t>(c.from));
    std::int64_t at = c.from;
    while (at < c.to) {
        const UINT count = static_cast<UINT>(std::min<std::int64_t>(c.chunk, c.to - at));
        progress.Chunk(count);
        at += count;
    }
    QCoreApplication::processEvents();

    EXPECT_EQ(log.Percents(), c.percents);
    // The bytes notice of the last percent carries the whole count and the size.
    const Notice* last = nullptr;
    for (const Notice& notice : log.notices) {
        last = notice.message == WM_TRANSFER_BYTES ? &notice : last;
    }
    ASSERT_NE(last, nullptr);
    const TransferBytesNotice bytes = DecodeTransferBytes(last->wParam, last->lParam);
    EXPECT_EQ(bytes.bytes, c.to);
    EXPECT_EQ(bytes.expected, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    PastTwoGiB, ProgressFigureTest,
    testing::Values(
        // A single-precision total would stay at 8 GiB: adding 512 there rounds back down.
        FigureCase{"TenGiBReachesTheEnd", 10 * kGiB, 8 * kGiB, 10 * kGiB, 512, Range(80, 100)},
        FigureCase{"PastTheSizeGoesOn", 8 * kGiB, 8 * kGiB - 1024, AtPercent(8 * kGiB, 102), 512,
                   Range(99, 102)},
        // Odd chunks from a resumed part: below half the spacing of a single-precision total there.
        FigureCase{"OddChunksFromAPart", 12 * kGiB + 7, (12 * kGiB + 7) * 98 / 100, 12 * kGiB + 7,
                   511, Range(98, 100)},
        FigureCase{"FromTheStart", 4 * kGiB, 0, AtPercent(4 * kGiB, 2), 512, {0, 1, 2}}),
    [](const testing::TestParamInfo<FigureCase>& info) { return info.param.name; });

}  // namespace
