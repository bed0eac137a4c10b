// What the worker holds a transfer's bytes to: the list's SHA-256 as they are written, the bound of
// each answer (decoded bytes, in bounded memory), the room in the folder, and a whole file that an
// earlier run left.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "catalogue/game_list.h"
#include "system/inet.h"
#include "system/sha256.h"
#include "system/xattr.h"
#include "tests/support/loopback_server.h"
#include "tests/support/scratch.h"
#include "tests/support/tmpfs_mount.h"
#include "tests/transfer/range_server.h"
#include "tests/transfer/scripted_server.h"
#include "tests/transfer/worker_run.h"
#include "transfer/retry_policy.h"
#include "transfer/stop_flag.h"

namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizedBuild = true;
#else
constexpr bool kSanitizedBuild = false;
#endif

constexpr int kRecord = 7;
constexpr LPARAM TRANSFER_TOO_LARGE = static_cast<LPARAM>(TransferOutcome::TooLarge);
constexpr int kSizeKb = 100;
const std::string kBody = PatternBody(kSizeKb * 1024);
const Version kV1{kBody, "\"v1\"", ""};

std::string Sha256(const std::string& bytes) {
    CSha256 hash;
    hash.Add(bytes.data(), bytes.size());
    return hash.FinishHex();
}

std::string Flipped(std::string bytes, std::size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    return bytes;
}

// `size` zero bytes, gzip-compressed without ever being held whole.
std::string GzipOfZeros(std::size_t size) {
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    std::string zeros(1 << 20, '\0');
    std::string out;
    std::vector<char> buffer(1 << 16);
    for (std::size_t left = size;;) {
        const std::size_t take = std::min(left, zeros.size());
        left -= take;
        stream.next_in = reinterpret_cast<Bytef*>(zeros.data());
        stream.avail_in = static_cast<uInt>(take);
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
            stream.avail_out = static_cast<uInt>(buffer.size());
            deflate(&stream, flush);
            out.append(buffer.data(), buffer.size() - stream.avail_out);
        } while (stream.avail_out == 0);
        if (flush == Z_FINISH) {
            break;
        }
    }
    deflateEnd(&stream);
    return out;
}

// The most this process has held in memory so far, in kB.
long PeakResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
        status.ignore(1 << 20, '\n');
    }
    return -1;
}

// The whole body as a 200, with or without its length (then the end of the connection ends it).
void ServeWhole(RawConnection& connection, const std::string& body, bool announce,
                std::vector<std::string> headers = {}) {
    if (announce) {
        headers.push_back("Content-Length: " + std::to_string(body.size()));
    }
    connection.Send(Head(200, "OK", headers));
    connection.SendBody(body);
}

class CheckTest : public testing::Test {
  protected:
    void SetUp() override {
        g_stopRequested = false;
        g_gameList = CGameList();
        SetInternetTimeoutsForTesting(5000, 2000);
        SetRetryDelaysForTesting(20, 40);
    }
    void TearDown() override {
        g_stopRequested = false;
        SetInternetTimeoutsForTesting(30 * 1000, 60 * 1000);
        SetRetryDelaysForTesting(1000, 3000);
    }

    std::string Target(const std::string& file = "game.bin") const { return env.TempDir() + file; }
    std::string Part(const std::string& file = "game.bin") const { return Target(file) + ".part"; }
    bool KeepsAttributes() {
        const std::string probe = env.Path("probe");
        WriteFile(probe, "");
        SetResumeValidator(probe.c_str(), "x");
        return GetResumeValidator(probe.c_str()) == "x";
    }
    // A part of `bytes` that an earlier run left while fetching `url`.
    void LeavePart(const std::string& url, const std::string& bytes) {
        WriteFile(Part(), bytes);
        SetOriginUrl(Part().c_str(), url.c_str());
        SetResumeValidator(Part().c_str(), "\"v1\"");
    }

    // Record kRecord's installer, as a list line with this size and hash gives it.
    LPARAM Fetch(const std::string& url, int sizeKb, const std::string& sha256 = "") {
        SetRecord(kRecord, url, "game.bin", sizeKb);
        std::snprintf(g_gameList[kRecord].sha256, sizeof g_gameList[kRecord].sha256, "%s",
                      sha256.c_str());
        return RunJob(InstallerTransferJob(g_gameList[kRecord]));
    }
    LPARAM RunJob(TransferJob job) {
        log.notices.clear();
        const int index = job.index;
        if (!StartJob(log, std::move(job)) || !PumpUntilWorkersEnd()) {
            return -1;
        }
        return log.Outcome(index);
    }
    // The one line a failed transfer of `url` writes, up to its reason.
    static std::string LineStart(const std::string& url) {
        return std::string(program_invocation_short_name) + ": " + url +
               ": failed after 1 attempt: ";
    }

    ScratchEnv env;
    NoticeLog log;
};

// --- the list's hash ------------------------------------------------------------------------

TEST_F(CheckTest, InstallerIsKeptOnlyWhenItsBytesHaveTheListsHash) {
    struct Case {
        const char* name;
        std::string served;
        LPARAM outcome;
    };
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
    const bool attributes = KeepsAttributes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.onDisk.empty() && !attributes) {
            continue;  // without extended attributes no part is resumed across runs
        }
        ScriptedServer server([&c](const RawRequest& r, RawConnection& connection) {
            Answer(r, connection, kV1, r.number == 0 ? c.cutAt : std::string::npos);
        });
        const std::string url = server.Url("/game.bin");
        if (!c.onDisk.empty()) {
            LeavePart(url, c.onDisk);
        }
        EXPECT_EQ(Fetch(url, kSizeKb, Sha256(kBody)), c.outcome);
        const auto requests = server.Requests();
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
        EXPECT_TRUE(ReadFile(Target()) == kBody);
        if (c.requests == 0) {
            EXPECT_TRUE(log.Percents().empty()) << "nothing was transferred";
        }
    }
}

// --- bounds ---------------------------------------------------------------------------------

TEST_F(CheckTest, AnswerPastItsBoundIsTooLargeAndLeavesNoFile) {
    struct Case {
        const char* name;
        bool list;
        int sizeKb;
        bool hashed;
        std::size_t size;  // what the server sends
        bool announce;     // with a Content-Length
        LPARAM outcome;
    };
    const std::size_t mib = 1 << 20;
    const Case cases[] = {
        {"list at its bound", true, 0, false, mib, true, TRANSFER_COMPLETED},
        {"list a byte past, announced", true, 0, false, mib + 1, true, TRANSFER_TOO_LARGE},
        {"list a byte past, unannounced", true, 0, false, mib + 1, false, TRANSFER_TOO_LARGE},
        {"hashed installer at its size", false, 2, true, 2048, false, TRANSFER_COMPLETED},
        {"hashed installer a byte past", false, 2, true, 2049, false, TRANSFER_TOO_LARGE},
        {"unhashed installer at twice its size and a MiB", false, 1, false, 2048 + mib, true,
         TRANSFER_COMPLETED},
        {"unhashed installer a byte past", false, 1, false, 2049 + mib, false, TRANSFER_TOO_LARGE},
        {"no usable size, no bound", false, 0, false, 3 * mib, false, TRANSFER_COMPLETED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string body = PatternBody(c.size);
        ScriptedServer server([&](const RawRequest&, RawConnection& connection) {
            ServeWhole(connection, body, c.announce);
        });
        const std::string url = server.Url("/file");
        const std::string file = c.list ? kListFileName : "game.bin";
        StderrCapture errors(env.Path("stderr.txt"));
        if (c.list) {
            TransferJob job = ListTransferJob(false);
            job.url = url;
            EXPECT_EQ(RunJob(job), c.outcome);
        } else {
            EXPECT_EQ(Fetch(url, c.sizeKb, c.hashed ? Sha256(body) : ""), c.outcome);
        }
        const std::string written = errors.End();
        EXPECT_FALSE(FileExists(Part(file)));
        if (c.outcome == TRANSFER_COMPLETED) {
            EXPECT_TRUE(ReadFile(Target(file)) == body);
            EXPECT_EQ(written, "");
        } else {
            EXPECT_FALSE(FileExists(Target(file)));
            EXPECT_EQ(written.rfind(LineStart(url), 0), 0u) << written;
            EXPECT_NE(written.find("bytes allowed\n"), std::string::npos) << written;
        }
        fs::remove(Target(file));
    }
}

struct BombCase {
    const char* name;
    bool list;
};

void PrintTo(const BombCase& c, std::ostream* out) {
    *out << c.name;
}

class BombTest : public CheckTest, public testing::WithParamInterface<BombCase> {};

// A megabyte that decodes to a gigabyte: it ends at the bound, and memory never grows with it.
TEST_P(BombTest, EndsAtTheBoundInBoundedMemory) {
    const std::string bomb = GzipOfZeros(std::size_t{1} << 30);
    ScriptedServer server([&bomb](const RawRequest&, RawConnection& connection) {
        ServeWhole(connection, bomb, true, {"Content-Encoding: gzip"});
    });
    const std::string url = server.Url("/bomb");
    StderrCapture errors(env.Path("stderr.txt"));
    if (GetParam().list) {
        TransferJob job = ListTransferJob(false);
        job.url = url;
        EXPECT_EQ(RunJob(job), TRANSFER_TOO_LARGE);
    } else {
        // A line that lists a kilobyte, without a hash.
        EXPECT_EQ(Fetch(url, 1), TRANSFER_TOO_LARGE);
    }
    const std::string written = errors.End();
    EXPECT_TRUE(fs::is_empty(env.TempDir())) << "neither the file nor its part stays";
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1) << written;

    const long peakKb = PeakResidentKb();
    RecordProperty("peak_rss_kb", std::to_string(peakKb));
    std::printf("peak RSS of the %s: %ld kB\n", GetParam().name, peakKb);
    // A sanitizer's shadow memory and quarantine weigh on their own.
    if (!kSanitizedBuild) {
        EXPECT_LT(peakKb, 100 * 1024);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, BombTest,
                         testing::Values(BombCase{"list", true}, BombCase{"installer", false}),
                         [](const testing::TestParamInfo<BombCase>& info) {
                             return std::string(info.param.name);
                         });

// --- room -----------------------------------------------------------------------------------

TEST_F(CheckTest, TooLittleRoomFailsBeforeAByteIsWritten) {
    TmpfsMount small(env.Path("small"), 64 * 1024);
    if (!small.Mounted()) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << small.Error();
    }
    setenv("TMPDIR", env.Path("small").c_str(), 1);
    const std::string body = PatternBody(256 * 1024);
    struct Case {
        const char* name;
        bool announce;
        int sizeKb;
    };
    const Case cases[] = {
        {"the answer's length", true, 0},
        {"the list's size, without a length", false, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server([&](const RawRequest&, RawConnection& connection) {
            ServeWhole(connection, body, c.announce);
        });
        const std::string url = server.Url("/big.bin");
        StderrCapture errors(env.Path("stderr.txt"));
        EXPECT_EQ(Fetch(url, c.sizeKb), TRANSFER_FAILED);
        const std::string written = errors.End();
        EXPECT_EQ(server.RequestCount(), 1u);
        EXPECT_TRUE(fs::is_empty(env.TempDir())) << "no part was begun";

        const std::string start =
            LineStart(url) + "not enough room in " + env.TempDir() + ": 262144 bytes needed, ";
        ASSERT_EQ(written.rfind(start, 0), 0u) << written;
        std::size_t used = 0;
        const unsigned long free = std::stoul(written.substr(start.size()), &used);
        EXPECT_LE(free, 64u * 1024);
        EXPECT_EQ(written.substr(start.size() + used), " bytes free\n");
    }
    setenv("TMPDIR", env.Path("tmp").c_str(), 1);
}

}  // namespace
