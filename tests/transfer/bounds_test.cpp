// The bound of every answer, decoded bytes counted, in bounded memory; and the room in the folder.
#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "system/disk_space.h"
#include "system/files.h"
#include "tests/support/loopback_server.h"
#include "tests/support/pump.h"
#include "tests/support/tmpfs_mount.h"
#include "tests/transfer/check_fixture.h"

namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Serves bodies of chosen size and framing from scripted servers and checks how a transfer ends:
// its outcome, the files that stay and the line on stderr. The first tests cover byte bounds, with
// plain bodies and then with a gzip body that decodes to 1 GiB while peak memory is read. The
// later ones mount small tmpfs file systems and point TMPDIR at them, to see what a lack of room
// does and when blocks are reserved ahead. Fetch and RunJob pump until the workers end; the
// reservation test starts its job itself, because it must look while the transfer is still
// running.
constexpr bool kSanitizedBuild = true;
#else
constexpr bool kSanitizedBuild = false;
#endif

// `size` zero bytes, gzip-compressed without ever being held whole.
std::string GzipOfZeros(std::size_t size) {
    z_stream stream{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own,
    // which is what Content-Encoding: gzip promises.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    std::string zeros(1 << 20, '\0');
    std::string out;
    std::vector<char> buffer(1 << 16);
    // The end is decided inside the loop, so that a size of 0 still gets one Z_FINISH round and
    // gives a valid stream. For 1 GiB it makes 1024 rounds over the same 1 MiB of zeros.
    for (std::size_t left = size;;) {
        const std::size_t take = std::min(left, zeros.size());
        left -= take;
        stream.next_in = reinterpret_cast<Bytef*>(zeros.data());
        stream.avail_in = static_cast<uInt>(take);
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        // A full buffer means deflate may have more to give. Only when it leaves space has it
        // taken all the input, and next_in may be set anew.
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
        // This is the high-water mark of the process's whole life: it never falls, and tests that
        // ran earlier in the same process count too.
        if (key == "VmHWM:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
        // Drops the rest of the line, so that the next word read is a label again.
        status.ignore(1 << 20, '\n');
    }
    return -1;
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
    // The list's bound is 1 MiB, so its cases send 1048576 and 1048577 bytes. A hashed installer
    // listed at 2 KB is bound at 2048.
    const Case cases[] = {
        {"list at its bound", true, 0, false, mib, true, TRANSFER_COMPLETED},
        {"list a byte past, announced", true, 0, false, mib + 1, true, TRANSFER_TOO_LARGE},
        {"list a byte past, unannounced", true, 0, false, mib + 1, false, TRANSFER_TOO_LARGE},
        {"hashed installer at its size", false, 2, true, 2048, false, TRANSFER_COMPLETED},
        {"hashed installer a byte past", false, 2, true, 2049, false, TRANSFER_TOO_LARGE},
        // Without a hash the size column is a hint for the bar, no bound.
        {"unhashed installer far past its size, announced", false, 1, false, 2 * mib + 1, true,
         TRANSFER_COMPLETED},
        {"unhashed installer far past its size, unannounced", false, 100, false, 2 * mib + 1, false,
         TRANSFER_COMPLETED},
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
            // Compared inside EXPECT_TRUE because EXPECT_EQ would print both bodies, up to 3 MiB
            // each, on a mismatch.
            EXPECT_TRUE(ReadFile(Target(file)) == body);
            EXPECT_EQ(written, "");
        } else {
            EXPECT_FALSE(FileExists(Target(file)));
            // Searching backwards from position 0 can match only at the start, so this tests for a
            // prefix.
            EXPECT_EQ(written.rfind(LineStart(url), 0), 0u) << written;
            EXPECT_NE(written.find("bytes allowed\n"), std::string::npos) << written;
        }
        // Cases share file names; a file left here would make the next case's absence checks fail.
        fs::remove(Target(file));
    }
}

struct BombCase {
    const char* name;
    bool list;
};

// gtest finds this overload through the argument's type and prints the name instead of the raw
// bytes of the struct.
void PrintTo(const BombCase& c, std::ostream* out) {
    *out << c.name;
}

class BombTest : public CheckTest, public testing::WithParamInterface<BombCase> {};

// A megabyte that decodes to a gigabyte: it ends at the bound, and memory never grows with it.
TEST_P(BombTest, EndsAtTheBoundInBoundedMemory) {
    const std::string bomb = GzipOfZeros(std::size_t{1} << 30);
    ScriptedServer server([&bomb](const RawRequest&, RawConnection& connection) {
        // The announced length is that of the compressed bytes, so it says nothing of the gigabyte
        // they decode to.
        ServeWhole(connection, bomb, true, {"Content-Encoding: gzip"});
    });
    const std::string url = server.Url("/bomb");
    StderrCapture errors(env.Path("stderr.txt"));
    if (GetParam().list) {
        TransferJob job = ListTransferJob(false);
        job.url = url;
        EXPECT_EQ(RunJob(job), TRANSFER_TOO_LARGE);
    } else {
        // A line that lists a kilobyte and its hash: bound, whether the body is decoded or not.
        EXPECT_EQ(Fetch(url, 1, std::string(64, 'a')), TRANSFER_TOO_LARGE);
    }
    const std::string written = errors.End();
    EXPECT_TRUE(fs::is_empty(env.TempDir())) << "neither the file nor its part stays";
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1) << written;

    const long peakKb = PeakResidentKb();
    RecordProperty("peak_rss_kb", std::to_string(peakKb));
    std::printf("peak RSS of the %s: %ld kB\n", GetParam().name, peakKb);
    // A sanitizer's shadow memory and quarantine weigh on their own.
    if (!kSanitizedBuild) {
        // The limit is 100 MiB, about a tenth of the decoded body, so a worker that gathered the
        // whole of it would go past.
        EXPECT_LT(peakKb, 100 * 1024);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, BombTest,
                         testing::Values(BombCase{"list", true}, BombCase{"installer", false}),
                         [](const testing::TestParamInfo<BombCase>& info) {
                             // This becomes part of the test's name, where gtest takes only
                             // letters, digits and underscores.
                             return std::string(info.param.name);
                         });

// --- room -----------------------------------------------------------------------------------

TEST_F(CheckTest, TooLittleRoomFailsAndLeavesTheFileSystemItsReserve) {
    TmpfsMount small(env.Path("small"), 64 * 1024);
    if (!small.Mounted()) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << small.Error();
    }
    // Sends the download onto the mount, which is a quarter of the body's size. The setting holds
    // for the whole process, so the last line of the test puts the usual folder back.
    setenv("TMPDIR", env.Path("small").c_str(), 1);
    const std::string body = PatternBody(256 * 1024);
    struct Case {
        const char* name;
        bool announce;  // else it is found out as the file grows
        std::vector<std::string> headers;
        bool keepsPart;  // with a validator, the bytes in hand serve a later attempt
    };
    const Case cases[] = {
        {"the answer's length", true, {}, false},
        {"a body without a length", false, {"ETag: \"big\""}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server([&](const RawRequest&, RawConnection& connection) {
            ServeWhole(connection, body, c.announce, c.headers);
        });
        const std::string url = server.Url("/big.bin");
        StderrCapture errors(env.Path("stderr.txt"));
        // The 256 KB come without a hash and so set no bound; only the lack of room can end this
        // transfer.
        EXPECT_EQ(Fetch(url, 256), TRANSFER_FAILED);
        const std::string written = errors.End();
        EXPECT_EQ(server.RequestCount(), 1u) << "no room is not tried again";
        EXPECT_EQ(FileExists(Part()), c.keepsPart) << written;
        if (!c.announce) {
            struct statvfs fs {};
            ASSERT_EQ(statvfs(env.TempDir().c_str(), &fs), 0);
            // Both block counts are in units of f_frsize, and are widened first so that the
            // products cannot overflow 32 bits. A hundredth of 65536 bytes is 655, the least that
            // must stay available.
            const std::uint64_t total = std::uint64_t{fs.f_blocks} * fs.f_frsize;
            EXPECT_GE(std::uint64_t{fs.f_bavail} * fs.f_frsize, total / 100);
            EXPECT_GT(fs::file_size(Part()), 0u) << "it wrote what fitted";
        }
        const std::string start = LineStart(url) + "not enough room in " + env.TempDir() + ": ";
        ASSERT_EQ(written.rfind(start, 0), 0u) << written;
        EXPECT_NE(written.find(" bytes kept free\n"), std::string::npos) << written;
        if (c.announce) {
            // The reason opens with the bytes needed: the announced 256 * 1024 is 262144, six
            // digits.
            EXPECT_EQ(written.substr(start.size(), 6), "262144") << "checked before a byte";
        }
        fs::remove(Part());
    }
    setenv("TMPDIR", env.Path("tmp").c_str(), 1);
}

// The bytes the filesystem has placed for `path`, reserved ones past its end included.
std::uint64_t PlacedBytes(const std::string& path) {
    struct stat info {};
    // st_blocks counts units of 512 bytes whatever the file system's own block size is. A file
    // that cannot be examined counts as 0.
    return stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_blocks) * 512 : 0;
}

TEST_F(CheckTest, RoomIsSetAsideOnlyForAWholeTheListBounds) {
    {
        CFile probe(env.Path("probe").c_str(), CFile::modeCreate | CFile::modeWrite);
        // Where nothing can be reserved, the case that expects reserved blocks could not pass, so
        // the whole test is skipped.
        if (!probe.Reserve(1 << 20)) {
            GTEST_SKIP() << "this filesystem sets no room aside";
        }
    }
    if (!ReservingPlacesBlocks(env.TempDir().c_str())) {
        GTEST_SKIP() << "the scratch folder is held in memory";
    }
    // In memory a reservation would only fill pages ahead of the bytes.
    TmpfsMount memory(env.Path("memory"), 16 << 20);
    const std::string body = PatternBody(4 << 20);
    struct Case {
        const char* name;
        int sizeKb;
        bool hashed;
        bool inMemory;
        bool reserved;
    };
    // 4 << 10 KB is 4 MiB, exactly the body's length, so a listed size never contradicts what the
    // server announces.
    const Case cases[] = {
        {"the list's size and hash", 4 << 10, true, false, true},
        {"a size without a hash: a hint, not a bound", 4 << 10, false, false, false},
        {"no size and no hash: the server's word alone", 0, false, false, false},
        {"the list's size and hash, on a tmpfs", 4 << 10, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.inMemory && !memory.Mounted()) {
            std::printf("not run: cannot mount a tmpfs here: %s\n", memory.Error().c_str());
            continue;
        }
        setenv("TMPDIR", env.Path(c.inMemory ? "memory" : "tmp").c_str(), 1);
        ScriptedServer server([&](const RawRequest&, RawConnection& connection) {
            connection.Send(Head(200, "OK", {"Content-Length: " + std::to_string(body.size())}));
            connection.SendBody(body.substr(0, 64 * 1024));
            // Only 64 KiB of the 4 MiB have been sent, so the transfer is still unfinished when
            // its blocks are measured.
            connection.Hold();
        });
        SetRecord(kRecord, server.Url("/game.bin"), "game.bin", c.sizeKb);
        std::snprintf(g_gameList[kRecord].sha256, sizeof g_gameList[kRecord].sha256, "%s",
                      c.hashed ? Sha256(body).c_str() : "");
        log.notices.clear();
        ASSERT_TRUE(StartJob(log, InstallerTransferJob(g_gameList[kRecord])));
        // The first percent shows that bytes have been counted; measured sooner, the part might
        // not exist yet and would read as 0.
        ASSERT_TRUE(PumpUntil([&] { return !log.Percents().empty(); }, 20000));
        const std::uint64_t placed = PlacedBytes(Part());
        if (c.reserved) {
            EXPECT_GE(placed, body.size());
        } else {
            // The 64 KiB received are far below this 2 MiB limit, which leaves slack for blocks a
            // file system places on its own.
            EXPECT_LT(placed, body.size() / 2);
        }
        // The worker must have ended before the next case changes TMPDIR and the shared record.
        // The flag is lowered only after that, or the worker could miss the stop; left raised, it
        // would stop the next job.
        RequestStop();
        ASSERT_TRUE(PumpUntilWorkersEnd());
        g_stopRequested = false;
        // The answer carried no validator, so a stopped transfer has no use for its part.
        EXPECT_FALSE(FileExists(Part()));
    }
    setenv("TMPDIR", env.Path("tmp").c_str(), 1);
}

}  // namespace
