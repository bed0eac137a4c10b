// Answers that are no installer, and encoded ones: only the resource itself is stored, as sent.
#include <gtest/gtest.h>
#include <zlib.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/loopback_server.h"
#include "tests/support/scratch.h"
#include "tests/transfer/scripted_server.h"
#include "tests/transfer/worker_fixture.h"
#include "tests/transfer/worker_run.h"

namespace {

// --- answers that are no installer, and encoded ones ---------------------------------------

// `body` compressed as zlib ("deflate") or gzip wraps it.
std::string Compressed(const std::string& body, bool gzip) {
    // Zeroing leaves the allocator fields null, which makes zlib use its own; deflateInit2 reads
    // them.
    z_stream stream{};
    // 15 window bits give the zlib wrapper, and adding 16, so 31, gives the gzip one.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, gzip ? 15 + 16 : 15, 8,
                 Z_DEFAULT_STRATEGY);
    // The bound is the worst case for this stream's settings, so it is asked for after the init,
    // and a single deflate call with Z_FINISH is enough.
    std::string out(deflateBound(&stream, body.size()), '\0');
    // next_in is not const in zlib's default interface, though deflate only reads through it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    stream.avail_in = static_cast<uInt>(body.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    // Trims the buffer from the bound to what was written. Equal input gives equal bytes, as zlib
    // puts no time in its default gzip header; the table relies on this when it calls the function
    // once for the body and once for the stored file.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

struct AnswerCase {
    const char* name;
    int status;
    std::string reason;
    std::vector<std::string> headers;  // Content-Length is added when none is given
    std::string body;
    LPARAM outcome;
    // Not looked at for rows that fail.
    std::string stored;  // what a completed transfer keeps
};

void PrintTo(const AnswerCase& c, std::ostream* out) {
    *out << c.name;
}

class AnswerTest : public WorkerTest, public testing::WithParamInterface<AnswerCase> {};

// The server gives the row's answer to whatever it is asked. The test then checks the outcome,
// that there was a single request, what the target holds, and what the request itself said.
TEST_P(AnswerTest, OnlyTheResourceItselfIsStored) {
    const AnswerCase& c = GetParam();
    ScriptedServer raw([&c](const RawRequest&, RawConnection& connection) {
        std::vector<std::string> headers = c.headers;
        bool hasLength = false;
        for (const std::string& header : headers) {
            // Looks for the exact spelling at the start of the line. A row that gives lengths
            // keeps them as they are, even when they contradict each other.
            hasLength = hasLength || header.rfind("Content-Length:", 0) == 0;
        }
        if (!hasLength) {
            headers.push_back("Content-Length: " + std::to_string(c.body.size()));
        }
        connection.Send(Head(c.status, c.reason, headers) + c.body);
    });
    // Planted before the run, so that a failed transfer can be seen to leave the existing file
    // alone and a completed one to replace it.
    WriteFile(Target("game.bin"), "old content");

    // No usable size: the figure could come only from the answer's length.
    EXPECT_EQ(RunInstaller(raw.Url("/game.bin"), "game.bin", 0), c.outcome);
    EXPECT_EQ(raw.RequestCount(), 1u) << "an answer that will not change is not asked again";
    EXPECT_EQ(ReadFile(Target("game.bin")),
              c.outcome == TRANSFER_COMPLETED ? c.stored : std::string("old content"));
    EXPECT_FALSE(FileExists(Part("game.bin")));
    if (c.outcome == TRANSFER_COMPLETED) {
        // Bytes on the wire are bytes on disk, so the answer's length moves the figure.
        EXPECT_FALSE(log.Percents().empty());
    }
    const auto seen = raw.Requests();
    ASSERT_EQ(seen.size(), 1u);
    // Header gives an empty string for a missing header, so this holds when none was sent.
    EXPECT_EQ(seen[0].Header("accept-encoding"), "")
        << "an installer is asked for as published, in no encoding";
}

// The size is repeated in the rows as "Content-Length: 3000" and "bytes 0-2999/6000", so it cannot
// change without them.
const std::string kInstaller = PatternBody(3000);

// The first four rows must fail and the other five complete. Lengths that differ are refused even
// though one of them, 3000, fits the body, while the same length given twice is accepted. In the
// gzip and deflate rows the added length is that of the compressed bytes, and those bytes are what
// the file must hold.
INSTANTIATE_TEST_SUITE_P(
    Answers, AnswerTest,
    testing::Values(
        AnswerCase{"NoContent", 204, "No Content", {"Content-Length: 0"}, "", TRANSFER_FAILED, ""},
        AnswerCase{"PartToAPlainRequest",
                   206,
                   "Partial Content",
                   {"Content-Range: bytes 0-2999/6000"},
                   kInstaller,
                   TRANSFER_FAILED,
                   ""},
        AnswerCase{"TwoDifferentLengths",
                   200,
                   "OK",
                   {"Content-Length: 3000", "Content-Length: 1000"},
                   kInstaller,
                   TRANSFER_FAILED,
                   ""},
        AnswerCase{"ALengthListThatDisagrees",
                   200,
                   "OK",
                   {"Content-Length: 1000, 3000"},
                   kInstaller,
                   TRANSFER_FAILED,
                   ""},
        AnswerCase{"AnEncodingNoOneKnowsStoredAsSent",
                   200,
                   "OK",
                   {"Content-Encoding: x-plumwick"},
                   kInstaller,
                   TRANSFER_COMPLETED,
                   kInstaller},
        AnswerCase{"TheSameLengthTwice",
                   200,
                   "OK",
                   {"Content-Length: 3000", "Content-Length: 3000"},
                   kInstaller,
                   TRANSFER_COMPLETED,
                   kInstaller},
        AnswerCase{"GzipStoredAsSent",
                   200,
                   "OK",
                   {"Content-Encoding: gzip"},
                   Compressed(kInstaller, true),
                   TRANSFER_COMPLETED,
                   Compressed(kInstaller, true)},
        AnswerCase{"DeflateStoredAsSent",
                   200,
                   "OK",
                   {"Content-Encoding: deflate"},
                   Compressed(kInstaller, false),
                   TRANSFER_COMPLETED,
                   Compressed(kInstaller, false)},
        AnswerCase{"IdentityStoredAsItIs",
                   200,
                   "OK",
                   {"Content-Encoding: identity"},
                   kInstaller,
                   TRANSFER_COMPLETED,
                   kInstaller}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

}  // namespace
