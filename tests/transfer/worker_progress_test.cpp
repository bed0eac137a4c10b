// The worker's progress figures: how the record's size or the answer's length turns into percents.
#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/loopback_server.h"
#include "tests/support/scratch.h"
#include "tests/transfer/worker_fixture.h"
#include "tests/transfer/worker_run.h"

namespace {

// --- progress -------------------------------------------------------------------------------

struct ProgressCase {
    const char* name;
    int sizeKb;
    std::size_t bodySize;
    bool announcesLength;
    std::vector<int> percents;
};

void PrintTo(const ProgressCase& c, std::ostream* out) {
    *out << c.name;
}

class ProgressTest : public WorkerTest, public testing::WithParamInterface<ProgressCase> {};

TEST_P(ProgressTest, PercentsFollowTheSinglePrecisionFigure) {
    const ProgressCase& c = GetParam();
    const std::string body = PatternBody(c.bodySize);
    server.server.Get("/file", [body, announces = c.announcesLength](const httplib::Request&,
                                                                     httplib::Response& response) {
        if (announces) {
            response.set_content(body, "application/octet-stream");
            return;
        }
        response.set_chunked_content_provider("application/octet-stream",
                                              [&](size_t, httplib::DataSink& sink) {
                                                  sink.write(body.data(), body.size());
                                                  sink.done();
                                                  return true;
                                              });
    });

    EXPECT_EQ(RunInstaller(server.Url("/file"), "game.bin", c.sizeKb), TRANSFER_COMPLETED);
    EXPECT_EQ(log.Percents(), c.percents);
    ASSERT_TRUE(FileExists(Target("game.bin")));
    EXPECT_EQ(ReadFile(Target("game.bin")), body);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ProgressTest,
    testing::Values(
        // The exact products at 1,536 and 3,072 bytes lie just below 50 and 100.
        ProgressCase{"ThreeKb", 3, 3072, true, {16, 33, 49, 66, 83, 99}},
        ProgressCase{"OneKbInTwoChunks", 1, 1024, true, {50, 100}},
        ProgressCase{"LongerBodyGoesPast100", 1, 2048, true, {50, 100, 150, 200}},
        ProgressCase{"ShorterBodyEndsBelow100", 4, 3000, true, {12, 25, 37, 50, 62, 73}},
        ProgressCase{"EmptyBodyEmptyFileNoProgress", 1, 0, true, {}},
        // A chunk that leaves the percent unchanged posts nothing.
        ProgressCase{"UnchangedPercentPostsNothing", 100, 2048, true, {0, 1, 2}},
        ProgressCase{"ZeroSizeTakesContentLength", 0, 1024, true, {50, 100}},
        ProgressCase{"NegativeSizeTakesContentLength", -4, 1536, true, {33, 66, 99}},
        ProgressCase{"SizeBeyond32BitsTakesContentLength", 2097152, 2048, true, {25, 50, 75, 100}},
        ProgressCase{"NoUsableSizeAndNoLengthPostsNothing", 0, 1024, false, {}}),
    [](const testing::TestParamInfo<ProgressCase>& info) { return info.param.name; });

}  // namespace
