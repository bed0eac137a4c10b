// The status line's text for given byte counts and speeds, and the speed it is given: averaged
// over the last seconds, the time left only once that average holds still.
#include <gtest/gtest.h>

#include <QLocale>

#include <string>

#include "ui/status_line.h"

namespace {

struct LineCase {
    const char* name;
    TransferStatus status;
    double speed;
    double left;
    const char* line;
};

class StatusLineText : public ::testing::TestWithParam<LineCase> {
  protected:
    // The figures as an English locale writes them, whatever the machine's own is.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

TEST_P(StatusLineText, SaysWhatIsKnown) {
    const LineCase& c = GetParam();
    EXPECT_EQ(FormatStatusLine(c.status, c.speed, c.left), c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StatusLineText,
    ::testing::Values(
        LineCase{"Whole",
                 {2, 4, 12'300'000, 40'000'000},
                 3'200'000,
                 8.6,
                 "2 of 4 \u00b7 12.3 MB of 40.0 MB \u00b7 3.2 MB/s \u00b7 about 9 s left"},
        LineCase{"NoneArriving", {0, 4, 5, 10}, 1000, 1, ""},
        LineCase{"NoSpeedYet", {1, 1, 0, 40'000'000}, 0, -1, "1 of 1 \u00b7 0 bytes of 40.0 MB"},
        LineCase{"NotSteadyYet",
                 {1, 3, 1'000'000, 40'000'000},
                 450'000,
                 -1,
                 "1 of 3 \u00b7 1.0 MB of 40.0 MB \u00b7 450 kB/s"},
        // Below a kilobyte a second, as slow as it is.
        LineCase{"SlowerThanAKilobyte",
                 {1, 3, 100, 40'000'000},
                 12,
                 -1,
                 "1 of 3 \u00b7 100 bytes of 40.0 MB \u00b7 12 bytes/s"},
        LineCase{"SizeUnknownHasNoTimeLeft",
                 {3, 3, 2'500'000, 0},
                 1'000'000,
                 30,
                 "3 of 3 \u00b7 2.5 MB \u00b7 1.0 MB/s"},
        LineCase{"AlmostDoneRoundsUpToASecond",
                 {1, 2, 39'999'000, 40'000'000},
                 2e6,
                 0.0005,
                 "1 of 2 \u00b7 40.0 MB of 40.0 MB \u00b7 2.0 MB/s \u00b7 about 1 s left"},
        LineCase{"Minutes",
                 {1, 2, 1'000'000, 400'000'000},
                 1e6,
                 399,
                 "1 of 2 \u00b7 1.0 MB of 400.0 MB \u00b7 1.0 MB/s \u00b7 about 7 min left"},
        LineCase{"HoursAndGigabytes",
                 {1, 1, 500'000'000, 8'000'000'000},
                 1e6,
                 7500,
                 "1 of 1 \u00b7 500.0 MB of 8.0 GB \u00b7 1.0 MB/s \u00b7 about 2 h left"},
        // More than announced (a size column that was too small): the figures as they are.
        LineCase{"PastItsSize",
                 {1, 1, 50'000'000, 40'000'000},
                 1e6,
                 -1,
                 "1 of 1 \u00b7 50.0 MB of 40.0 MB \u00b7 1.0 MB/s"},
        // A wait takes the place of the speed and the time left; the list's wait stands alone.
        LineCase{"Waiting",
                 {2, 4, 1'000'000, 40'000'000, 19'001},
                 3'200'000,
                 8,
                 "2 of 4 \u00b7 1.0 MB of 40.0 MB \u00b7 waiting for the network \u00b7 next try "
                 "in 20 s"},
        LineCase{"ListWaitingUnderASecond",
                 {0, 0, 0, 0, 300},
                 0,
                 -1,
                 "waiting for the network \u00b7 next try in 1 s"}),
    [](const auto& info) { return std::string(info.param.name); });

// Samples of a transfer `rate` bytes a second from `from` ms for `span` ms, every 250 ms.
void Feed(CTransferRate& rate, std::int64_t from, std::int64_t span, std::int64_t startBytes,
          double bytesPerSecond) {
    for (std::int64_t t = 0; t <= span; t += 250) {
        rate.Sample(from + t, startBytes + static_cast<std::int64_t>(bytesPerSecond * t / 1000));
    }
}

TEST(TransferRate, AveragesOverTheLastSecondsAndIsSteadyOnlyWhenItHoldsStill) {
    CTransferRate rate;
    EXPECT_EQ(rate.BytesPerSecond(), 0);
    Feed(rate, 0, 750, 0, 1e6);
    EXPECT_EQ(rate.BytesPerSecond(), 0) << "less than a second says nothing";
    EXPECT_FALSE(rate.Steady());

    Feed(rate, 1000, 2000, 1'000'000, 1e6);
    EXPECT_NEAR(rate.BytesPerSecond(), 1e6, 1);
    EXPECT_TRUE(rate.Steady());

    // The line slows to a tenth: the average follows within its window, and for a while the
    // two halves disagree, so no time left is given.
    Feed(rate, 3250, 1000, 3'000'000, 1e5);
    EXPECT_LT(rate.BytesPerSecond(), 1e6);
    EXPECT_FALSE(rate.Steady());
    Feed(rate, 4500, 6000, 3'100'000, 1e5);
    EXPECT_NEAR(rate.BytesPerSecond(), 1e5, 1);
    EXPECT_TRUE(rate.Steady());

    // A restart from zero forgets the old figures.
    rate.Sample(11000, 0);
    EXPECT_EQ(rate.BytesPerSecond(), 0);
    EXPECT_FALSE(rate.Steady());
    // A stall: nothing moves, nothing is steady.
    Feed(rate, 11250, 4000, 10, 0);
    EXPECT_EQ(rate.BytesPerSecond(), 0);
    EXPECT_FALSE(rate.Steady());
}

}  // namespace
