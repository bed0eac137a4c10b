// What the worker holds a transfer's bytes to: the list's SHA-256, as they are written, and a whole
// file that an earlier run left.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "system/xattr.h"
#include "tests/support/loopback_server.h"
#include "tests/transfer/check_fixture.h"
#include "tests/transfer/range_server.h"

namespace fs = std::filesystem;

namespace {

// The body is exactly this many kilobytes, 102400 bytes, so the listed size fits it and a failure
// comes from the bytes.
constexpr int kSizeKb = 100;
const std::string kBody = PatternBody(kSizeKb * 1024);
// Copies kBody, so it must stay below it. The validator is the one LeavePart stores, which lets
// the server accept a resume of such a part.
const Version kV1{kBody, "\"v1\"", ""};

// Changes the lowest bit of one byte and keeps the length, so no size check can notice it. `at`
// must lie within the string.
std::string Flipped(std::string bytes, std::size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    return bytes;
}

// --- the list's hash ------------------------------------------------------------------------

TEST_F(CheckTest, InstallerIsKeptOnlyWhenItsBytesHaveTheListsHash) {
    struct Case {
        const char* name;
        std::string served;
        LPARAM outcome;
    };
    // The short body is announced with its own length of 102399, so as an answer it is complete;
    // like the flipped one, it can be told apart only by its hash.
    const Case cases[] = {
        {"the listed bytes", kBody, TRANSFER_COMPLETED},
        {"one byte flipped", Flipped(kBody, 51234), TRANSFER_FAILED},
        {"one byte short", kBody.substr(0, kBody.size() - 1), TRANSFER_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server([&c](const RawRequest&, RawConnection& connection) {
            ServeWhole(connection, c.served, true);
        });
        const std::string url = server.Url("/game.bin");
        StderrCapture errors(env.Path("stderr.txt"));
        // The hash is that of the right body in every case, whatever the server sends.
        EXPECT_EQ(Fetch(url, kSizeKb, Sha256(kBody)), c.outcome);
        const std::string written = errors.End();

        EXPECT_EQ(server.RequestCount(), 1u) << "bytes that are not the list's are not asked again";
        EXPECT_FALSE(FileExists(Part()));
        if (c.outcome == TRANSFER_COMPLETED) {
            EXPECT_TRUE(ReadFile(Target()) == kBody);
            EXPECT_EQ(written, "");
        } else {
            EXPECT_FALSE(FileExists(Target()));
            EXPECT_EQ(written, LineStart(url) + "the file does not match the list's SHA-256\n");
        }
        fs::remove(Target());
    }
}

TEST_F(CheckTest, ResumedTransferIsHashedAsAWhole) {
    struct Case {
        const char* name;
        std::string onDisk;  // a part an earlier run left; none when empty
        std::size_t cutAt;   // where the first answer breaks off
        LPARAM outcome;
        std::vector<long long> ranges;  // the first byte each request asked for (-1: the whole)
    };
    const std::size_t half = kBody.size() / 2;
    // In the last case byte 100 is changed on disk and the server sends correct bytes from 40000
    // on. Only a hash that takes in the part already there can find the damage. The -2 stands for
    // any start above 0, as the place where a broken transfer goes on depends on how much had
    // arrived.
    const Case cases[] = {
        {"a break half-way, then the rest", "", half, TRANSFER_COMPLETED, {-1, -2}},
        {"a part an earlier run left",
         kBody.substr(0, 40000),
         std::string::npos,
         TRANSFER_COMPLETED,
         {40000}},
        {"a part whose bytes on disk were changed",
         Flipped(kBody, 100).substr(0, 40000),
         std::string::npos,
         TRANSFER_FAILED,
         {40000}},
    };
    // The part's address and validator are kept in extended attributes, so the folder is probed
    // once and the cases with an earlier part are left out where it has none. The first case
    // breaks and resumes within one run and needs no attributes.
    const bool attributes = KeepsAttributes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.onDisk.empty() && !attributes) {
            continue;  // without extended attributes no part is resumed across runs
        }
        // Only the first answer is cut, at 51200 bytes in the first case; npos means it is sent to
        // its end.
        ScriptedServer server([&c](const RawRequest& r, RawConnection& connection) {
            Answer(r, connection, kV1, r.number == 0 ? c.cutAt : std::string::npos);
        });
        const std::string url = server.Url("/game.bin");
        if (!c.onDisk.empty()) {
            LeavePart(url, c.onDisk);
        }
        EXPECT_EQ(Fetch(url, kSizeKb, Sha256(kBody)), c.outcome);
        const auto requests = server.Requests();
        // An ASSERT, because the loop below uses the same index for both lists.
        ASSERT_EQ(requests.size(), c.ranges.size());
        for (std::size_t i = 0; i < requests.size(); ++i) {
            if (c.ranges[i] == -2) {
                EXPECT_GT(RangeStart(requests[i]), 0) << "the rest was asked for";
            } else {
                EXPECT_EQ(RangeStart(requests[i]), c.ranges[i]);
            }
        }
        EXPECT_EQ(FileExists(Target()), c.outcome == TRANSFER_COMPLETED);
        if (c.outcome == TRANSFER_COMPLETED) {
            EXPECT_TRUE(ReadFile(Target()) == kBody);
        }
        // The part goes after a failed hash as well, so a later run can't resume from the damaged
        // bytes.
        EXPECT_FALSE(FileExists(Part()));
        fs::remove(Target());
    }
}

TEST_F(CheckTest, WholeFileOfAnEarlierRunIsTakenOnlyWhenItHasTheListsHash) {
    struct Case {
        const char* name;
        std::string left;    // what lies under the installer's name
        std::string sha256;  // the list's hash
        std::size_t requests;
    };
    // With the right hash the file is taken without a request. A different file is fetched anew,
    // and so is the right one when the list has no hash to prove it.
    const Case cases[] = {
        {"the listed file", kBody, Sha256(kBody), 0},
        {"another file under its name", "old content", Sha256(kBody), 1},
        {"no hash in the list", kBody, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(
            [](const RawRequest& r, RawConnection& connection) { Answer(r, connection, kV1); });
        WriteFile(Target(), c.left);
        EXPECT_EQ(Fetch(server.Url("/game.bin"), kSizeKb, c.sha256), TRANSFER_COMPLETED);
        EXPECT_EQ(server.RequestCount(), c.requests);
        // All three cases end with the listed bytes, so the old content was replaced.
        EXPECT_TRUE(ReadFile(Target()) == kBody);
        if (c.requests == 0) {
            EXPECT_TRUE(log.Percents().empty()) << "nothing was transferred";
        }
    }
}

}  // namespace
