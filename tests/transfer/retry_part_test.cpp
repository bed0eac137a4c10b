// A part left by an earlier run: resumed only for its own URL and version, and marked with both
// while it grows.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/stored_files.h"
#include "system/xattr.h"
#include "tests/support/pump.h"
#include "tests/support/scratch.h"
#include "tests/transfer/range_server.h"
#include "tests/transfer/retry_fixture.h"
#include "tests/transfer/scripted_server.h"
#include "tests/transfer/worker_run.h"
#include "transfer/stop_flag.h"

namespace fs = std::filesystem;

namespace {

// --- a part left by an earlier run ------------------------------------------------------------

TEST_F(RetryTest, PartOfAnEarlierRunIsResumedOnlyForItsOwnUrlAndVersion) {
    if (!KeepsAttributes()) {
        GTEST_SKIP() << "this filesystem keeps no extended attributes";
    }
    const std::size_t kept = 40000;  // not a whole number of chunks: a kill cuts anywhere
    struct Case {
        const char* name;
        bool sameUrl;
        const char* validator;
        long long rangeStart;
    };
    const Case cases[] = {
        {"same URL and a validator", true, "\"v1\"", static_cast<long long>(kept)},
        {"another URL", false, "\"v1\"", -1},
        {"no validator", true, "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.notices.clear();
        ScriptedServer server(
            [](const RawRequest& r, RawConnection& connection) { Answer(r, connection, kV1); });
        const std::string url = server.Url("/game.bin");
        WriteFile(Part(), kBody.substr(0, kept));
        SetOriginUrl(Part().c_str(), (c.sameUrl ? url : server.Url("/other.bin")).c_str());
        SetResumeValidator(Part().c_str(), c.validator);

        EXPECT_EQ(Fetch(url), TRANSFER_COMPLETED);
        ASSERT_EQ(server.RequestCount(), 1u);
        EXPECT_EQ(RangeStart(server.Requests()[0]), c.rangeStart);
        if (c.rangeStart > 0) {
            EXPECT_EQ(server.Requests()[0].Header("if-range"), c.validator);
            EXPECT_EQ(server.BodyBytesServed(), kBody.size() - kept);
            // The figure starts where the part stood.
            ASSERT_FALSE(log.Percents().empty());
            EXPECT_GE(log.Percents().front(), static_cast<int>(kept * 100 / kBody.size()));
        }
        EXPECT_TRUE(ReadFile(Target()) == kBody);
        EXPECT_FALSE(FileExists(Part()));
        EXPECT_EQ(GetOriginUrl(Target().c_str()), url);
        EXPECT_EQ(GetResumeValidator(Target().c_str()), "") << "a whole file needs none";
        fs::remove(Target());
    }
}

TEST_F(RetryTest, PartCarriesItsUrlAndValidatorWhileItGrows) {
    if (!KeepsAttributes()) {
        GTEST_SKIP() << "this filesystem keeps no extended attributes";
    }
    ScriptedServer server([](const RawRequest& r, RawConnection& c) {
        Answer(r, c, kV1, kBody.size() / 2);
        c.Hold();
    });
    SetRecord(kRecord, server.Url("/game.bin"), "game.bin", kSizeKb);
    ASSERT_TRUE(StartWorker(log, kRecord, options));
    ASSERT_TRUE(PumpUntil([&] { return !log.Percents().empty(); }, 20000));
    // What an earlier run finds when this one is killed now.
    EXPECT_EQ(GetOriginUrl(Part().c_str()), server.Url("/game.bin"));
    EXPECT_EQ(GetResumeValidator(Part().c_str()), "\"v1\"");
    EXPECT_FALSE(FileExists(Target()));
    RequestStop();
    ASSERT_TRUE(PumpUntilWorkersEnd());
    EXPECT_FALSE(FileExists(Part()));
}

TEST_F(RetryTest, BytesOfABodyThatPausesAreOnTheDiskDuringThePause) {
    // Whole chunks, so nothing waits for the rest of one; far less than the file's buffer.
    const std::size_t sent = 8 * 512;
    options = QuickTransferOptions(5000, 30000);  // the pause is no stall
    ScriptedServer server([&](const RawRequest& r, RawConnection& c) {
        Answer(r, c, kV1, sent);
        c.Hold();
    });
    SetRecord(kRecord, server.Url("/game.bin"), "game.bin", kSizeKb);
    ASSERT_TRUE(StartWorker(log, kRecord, options));
    // What a kill during the pause leaves for the next run.
    EXPECT_TRUE(PumpUntil(
        [&] {
            std::error_code error;
            return fs::file_size(Part(), error) == sent;
        },
        5000));
    RequestStop();
    ASSERT_TRUE(PumpUntilWorkersEnd());
}

TEST_F(RetryTest, PartKeptByATransferThatGaveUpIsResumedByTheNextRun) {
    if (!KeepsAttributes()) {
        GTEST_SKIP() << "this filesystem keeps no extended attributes";
    }
    std::atomic<bool> back{false};
    ScriptedServer server([&back](const RawRequest& r, RawConnection& c) {
        if (back) {
            Answer(r, c, kV1);
        } else if (r.number == 0) {
            Answer(r, c, kV1, kBody.size() / 2);  // cut half-way
        } else {
            c.Reset();  // then gone until the give-up
        }
    });
    EXPECT_EQ(Fetch(server.Url("/game.bin")), TRANSFER_FAILED);
    ASSERT_TRUE(FileExists(Part())) << "a passing trouble keeps what arrived";
    const std::uint64_t kept = fs::file_size(Part());
    EXPECT_GT(kept, 0u);
    EXPECT_EQ(GetResumeValidator(Part().c_str()), "\"v1\"");

    back = true;
    const std::size_t before = server.RequestCount();
    log.notices.clear();
    EXPECT_EQ(Fetch(server.Url("/game.bin")), TRANSFER_COMPLETED);
    const std::vector<RawRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(RangeStart(requests.back()), static_cast<long long>(kept));
    EXPECT_TRUE(ReadFile(Target()) == kBody);
    EXPECT_FALSE(FileExists(Part()));
}

}  // namespace
