// The edges of resuming: a 206 that brings less than the rest, or names another whole; a part
// that is whole already (416); a leftover part answered by anything but a 206 of its version.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/game_list.h"
#include "catalogue/stored_files.h"
#include "system/inet.h"
#include "system/sha256.h"
#include "system/xattr.h"
#include "tests/support/loopback_server.h"
#include "tests/support/scratch.h"
#include "tests/transfer/check_fixture.h"
#include "tests/transfer/range_server.h"
#include "tests/transfer/scripted_server.h"
#include "tests/transfer/worker_run.h"
#include "transfer/stop_flag.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRecord = 4;
constexpr int kSizeKb = 64;
const std::string kBody = PatternBody(kSizeKb * 1024);
const std::size_t kHalf = kBody.size() / 2;
const Version kV1{kBody, "\"v1\"", ""};

std::string Sha256(const std::string& bytes) {
    CSha256 hash;
    hash.Add(bytes.data(), bytes.size());
    return hash.FinishHex();
}

// A 206 of bytes [from, end) of a whole of `whole` bytes (its text as sent, "*" included).
void Piece(RawConnection& connection, std::size_t from, std::size_t end, const std::string& whole,
           const std::string& etag = "\"v1\"") {
    std::vector<std::string> headers = {"Content-Length: " + std::to_string(end - from),
                                        "Content-Range: bytes " + std::to_string(from) + "-" +
                                            std::to_string(end - 1) + "/" + whole};
    if (!etag.empty()) {
        headers.push_back("ETag: " + etag);
    }
    connection.Send(Head(206, "Partial Content", headers));
    connection.SendBody(std::string_view(kBody).substr(from, end - from));
}

void Unsatisfiable(RawConnection& connection, const std::string& whole) {
    connection.Send(Head(416, "Range Not Satisfiable",
                         {"Content-Range: bytes */" + whole, "ETag: \"v1\"", "Content-Length: 0"}));
}

// A 416 that names no length, as Apache and lighttpd send it.
void UnsatisfiableWithoutARange(RawConnection& connection) {
    connection.Send(Head(416, "Range Not Satisfiable", {"ETag: \"v1\"", "Content-Length: 0"}));
}

// The first `size` bytes as a whole of no announced length: the end of the connection ends it.
void Unannounced(RawConnection& connection, std::size_t size) {
    connection.Send(Head(200, "OK", {"ETag: \"v1\""}));
    connection.SendBody(std::string_view(kBody).substr(0, size));
}

struct EdgeCase {
    const char* name;
    std::string onDisk;  // a part an earlier run left, empty for none
    ScriptedServer::Script script;
    LPARAM outcome;
    std::vector<long long> ranges;  // the first byte each request asked for; -1 the whole
    bool hashed = false;            // the list gives the body's SHA-256
    bool keepsPart = false;         // a failure that leaves bytes no answer proved wrong
    std::string stored = kBody;     // what a completed transfer stores
};

void PrintTo(const EdgeCase& c, std::ostream* out) {
    *out << c.name;
}

class ResumeEdge : public CheckTest, public testing::WithParamInterface<EdgeCase> {};

TEST_P(ResumeEdge, OnlyAWholeFileIsEverOffered) {
    const EdgeCase& c = GetParam();
    const std::string target = env.TempDir() + "game.bin";
    const std::string part = target + ".part";
    ScriptedServer server(c.script);
    const std::string url = server.Url("/game.bin");
    if (!c.onDisk.empty()) {
        WriteFile(part, c.onDisk);
        SetOriginUrl(part.c_str(), url.c_str());
        SetResumeValidator(part.c_str(), "\"v1\"");
        if (GetResumeValidator(part.c_str()) != "\"v1\"") {
            GTEST_SKIP() << "this filesystem keeps no extended attributes";
        }
    }
    SetRecord(kRecord, url, "game.bin", kSizeKb);
    if (c.hashed) {
        std::snprintf(g_gameList[kRecord].sha256, sizeof g_gameList[kRecord].sha256, "%s",
                      Sha256(kBody).c_str());
    }
    ASSERT_TRUE(RunWorker(log, kRecord, options));

    EXPECT_EQ(log.Outcome(kRecord), c.outcome);
    std::vector<long long> ranges;
    for (const RawRequest& request : server.Requests()) {
        ranges.push_back(RangeStart(request));
    }
    EXPECT_EQ(ranges, c.ranges);
    if (c.outcome == TRANSFER_COMPLETED) {
        EXPECT_TRUE(ReadFile(target) == c.stored) << "the stored file is not the whole";
    } else {
        EXPECT_FALSE(FileExists(target));
    }
    EXPECT_EQ(FileExists(part), c.keepsPart);
}

// The first byte of every request: the whole, then a resume each 1000 bytes until its end.
std::vector<long long> ResumesOfAThousand() {
    std::vector<long long> ranges = {-1};
    for (std::size_t from = kBody.size() / 2; from < kBody.size(); from += 1000) {
        ranges.push_back(static_cast<long long>(from));
    }
    return ranges;
}

const long long kFrom = static_cast<long long>(kHalf);
const std::string kWhole = std::to_string(kBody.size());
const long long kWholeFrom = static_cast<long long>(kBody.size());

const EdgeCase kEdges[] = {
    {"ShortPieceIsResumedAgain",
     "",
     [](const RawRequest& r, RawConnection& c) {
         if (r.number == 0) {
             Answer(r, c, kV1, kHalf);
         } else if (r.number == 1) {
             Piece(c, kHalf, kHalf + 1000, kWhole);  // a legal piece, short of the end
         } else {
             Answer(r, c, kV1);
         }
     },
     TRANSFER_COMPLETED,
     {-1, kFrom, kFrom + 1000}},
    {"ShortPiecesAreResumedUntilWhole", "",
     [](const RawRequest& r, RawConnection& c) {
         if (r.number == 0) {
             Answer(r, c, kV1, kHalf);
         } else {
             const auto from = static_cast<std::size_t>(RangeStart(r));
             Piece(c, from, std::min(from + 1000, kBody.size()), kWhole);
         }
     },
     TRANSFER_COMPLETED, ResumesOfAThousand()},
    {"PieceOfAnotherWholeFails",
     "",
     [](const RawRequest& r, RawConnection& c) {
         if (r.number == 0) {
             Answer(r, c, kV1, kHalf);
         } else {
             Piece(c, kHalf, kBody.size(), std::to_string(kBody.size() + 1));
         }
     },
     TRANSFER_FAILED,
     {-1, kFrom}},
    {"PieceOfAnUnknownWholeFails",
     "",
     [](const RawRequest& r, RawConnection& c) {
         if (r.number == 0) {
             Answer(r, c, kV1, kHalf);
         } else {
             Piece(c, kHalf, kBody.size(), "*");
         }
     },
     TRANSFER_FAILED,
     {-1, kFrom},
     false,
     true},
    {"WholePartIsCompleteOn416",
     kBody,
     [](const RawRequest&, RawConnection& c) { Unsatisfiable(c, kWhole); },
     TRANSFER_COMPLETED,
     {static_cast<long long>(kBody.size())},
     true},
    {"WholePartWithAChangedByteFailsItsHashOn416",
     std::string(kBody).replace(10, 1, "#"),
     [](const RawRequest&, RawConnection& c) { Unsatisfiable(c, kWhole); },
     TRANSFER_FAILED,
     {static_cast<long long>(kBody.size())},
     true},
    {"416OfAnotherSizeRestartsFromZero",
     kBody.substr(0, kHalf),
     [](const RawRequest& r, RawConnection& c) {
         if (RangeStart(r) >= 0) {
             Unsatisfiable(c, std::to_string(kBody.size() - 1));
         } else {
             Answer(r, c, kV1);
         }
     },
     TRANSFER_COMPLETED,
     {kFrom, -1}},
    {"LeftoverAnsweredWithoutItsValidatorRestartsFromZero",
     kBody.substr(0, kHalf),
     [](const RawRequest& r, RawConnection& c) {
         if (RangeStart(r) >= 0) {
             Piece(c, kHalf, kBody.size(), kWhole, "");  // the rest of a version it does not name
         } else {
             Answer(r, c, kV1);
         }
     },
     TRANSFER_COMPLETED,
     {kFrom, -1}},
    {"WholePartOn416WithoutARangeIsProvenByItsHash",
     kBody,
     [](const RawRequest&, RawConnection& c) { UnsatisfiableWithoutARange(c); },
     TRANSFER_COMPLETED,
     {kWholeFrom},
     true},
    {"WholePartOn416WithoutARangeIsProvenByItsLastByte",
     kBody,
     [](const RawRequest& r, RawConnection& c) {
         if (RangeStart(r) == kWholeFrom) {
             UnsatisfiableWithoutARange(c);
         } else {
             Piece(c, kBody.size() - 1, kBody.size(), kWhole);
         }
     },
     TRANSFER_COMPLETED,
     {kWholeFrom, kWholeFrom - 1}},
    {"PartOf416WithoutARangeThatFailsItsHashRestartsFromZero",
     std::string(kBody).replace(10, 1, "#"),
     [](const RawRequest& r, RawConnection& c) {
         if (RangeStart(r) >= 0) {
             UnsatisfiableWithoutARange(c);
         } else {
             Answer(r, c, kV1);
         }
     },
     TRANSFER_COMPLETED,
     {kWholeFrom, -1},
     true},
    {"WholePartAnsweredWithTheWholeIsProvenByItsHash",
     kBody,
     [](const RawRequest& r, RawConnection& c) {
         Answer(r, c, kV1, std::string::npos, Ranges::Ignored);
     },
     TRANSFER_COMPLETED,
     {kWholeFrom},
     true},
    {"WholePartAnsweredWithTheWholeAskedForItsLastByteThenTakesTheWhole",
     kBody,
     [](const RawRequest& r, RawConnection& c) {
         Answer(r, c, kV1, std::string::npos, Ranges::Ignored);
     },
     TRANSFER_COMPLETED,
     {kWholeFrom, kWholeFrom - 1}},
    {"UnannouncedEndBeforeTheListedSizeAsksForTheRest",
     "",
     [](const RawRequest& r, RawConnection& c) {
         if (r.number == 0) {
             Unannounced(c, kHalf);
         } else {
             Piece(c, kHalf, kBody.size(), kWhole);
         }
     },
     TRANSFER_COMPLETED,
     {-1, kFrom}},
    {"UnannouncedEndBeforeTheListedSizeConfirmedBy416",
     "",
     [](const RawRequest& r, RawConnection& c) {
         if (r.number == 0) {
             Unannounced(c, kHalf);
         } else {
             Unsatisfiable(c, std::to_string(kHalf));
         }
     },
     TRANSFER_COMPLETED,
     {-1, kFrom},
     false,
     false,
     kBody.substr(0, kHalf)},
    {"UnannouncedEndBeforeTheListedSizeConfirmedByTheWholeLength",
     "",
     [](const RawRequest& r, RawConnection& c) {
         if (r.number == 0) {
             Unannounced(c, kHalf);
         } else {
             // A server that ignores the range, with the length it now announces.
             c.Send(Head(200, "OK", {"ETag: \"v1\"", "Content-Length: " + std::to_string(kHalf)}));
             c.SendBody(std::string_view(kBody).substr(0, kHalf));
         }
     },
     TRANSFER_COMPLETED,
     {-1, kFrom},
     false,
     false,
     kBody.substr(0, kHalf)},
    {"LeftoverAnsweredWithTheWholeRestartsFromZero",
     kBody.substr(0, kHalf),
     [](const RawRequest& r, RawConnection& c) {
         Answer(r, c, kV1, std::string::npos, Ranges::Ignored);
     },
     TRANSFER_COMPLETED,
     {kFrom}},
};

INSTANTIATE_TEST_SUITE_P(Answers, ResumeEdge, testing::ValuesIn(kEdges),
                         [](const testing::TestParamInfo<EdgeCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

namespace {

TEST_F(CheckTest, UnannouncedEndThatStaysUnprovenIsACutTriedAgainUntilTheGiveUp) {
    ScriptedServer server([](const RawRequest&, RawConnection& c) { Unannounced(c, kHalf); });
    EXPECT_EQ(Fetch(server.Url("/game.bin"), kSizeKb), TRANSFER_FAILED);
    const std::vector<RawRequest> requests = server.Requests();
    ASSERT_GE(requests.size(), 3u) << "asked for its rest, then tried again after waits";
    EXPECT_EQ(RangeStart(requests[0]), -1);
    for (std::size_t i = 1; i < requests.size(); ++i) {
        EXPECT_EQ(RangeStart(requests[i]), kFrom) << i;
    }
    EXPECT_FALSE(FileExists(Target()));
    EXPECT_EQ(fs::file_size(Part()), kHalf) << "what arrived stays for a later attempt";
}

}  // namespace
