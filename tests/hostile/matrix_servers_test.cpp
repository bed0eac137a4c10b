// Hostile rows for servers that never answer, stall mid-body, put the client off for an hour,
// or send more or less than they announce.
#include <httplib.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/hostile/matrix_fixture.h"

namespace {

const HostileCase kServerCases[] = {
    {"ListServerAcceptsAndNeverAnswers",
     [](Context& c) {
         c.raw = std::make_unique<RawListener>(&RawListener::Silent);
         setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(c.raw->Port())).c_str(), 1);
         return std::string();
     },
     [](Context& c) {
         // Tried again twice; a failed list loads nothing, and the run is over.
         EXPECT_EQ(c.raw->Connections(), 3);
         EXPECT_FALSE(c.run.ListLoaded());
         EXPECT_EQ(
             c.run.view.Steps(),
             (std::vector<std::string>{"ShowListProblem(1)", "SetProgress(0)", "HideProgress"}));
         EXPECT_EQ(g_gameList.FindFirstWaiting(), -1);
         EXPECT_EQ(g_gameList[0].state, Empty);
     }},
    {"InstallerServerAcceptsAndNeverAnswers",
     [](Context& c) {
         c.raw = std::make_unique<RawListener>(&RawListener::Silent);
         return HostileThenGood(c, "http://127.0.0.1:" + std::to_string(c.raw->Port()) + "/x");
     },
     [](Context& c) {
         EXPECT_EQ(c.raw->Connections(), 3) << "tried again twice";
         ExpectFailedThenGood(c);
     }},
    {"HeadersThenStallMidBody",
     [](Context& c) {
         c.server.loop.server.Get("/stall", [&server = c.server.loop](const httplib::Request&,
                                                                      httplib::Response& response) {
             response.set_content_provider(4 * 1024, "application/octet-stream",
                                           [&server](size_t, size_t, httplib::DataSink& sink) {
                                               sink.write(std::string(1024, 'x').data(), 1024);
                                               server.WaitForRelease();
                                               return false;
                                           });
         });
         return HostileThenGood(c, c.server.Url("/stall"), 4);
     },
     [](Context& c) {
         // Each stall is resumed from what had arrived, each bringing 1 KB, until it is whole.
         EXPECT_EQ(g_gameList[0].state, Ready);
         EXPECT_EQ(ReadFile(c.Temp("hostile.bin")), std::string(4 * 1024, 'x'));
         EXPECT_EQ(g_gameList[1].state, Ready);
         EXPECT_EQ(c.Ranges("/stall"),
                   (std::vector<std::string>{"", "bytes=1024-", "bytes=2048-", "bytes=3072-"}));
     }},
    {"StallOnceThenTheRest",
     [](Context& c) {
         c.server.loop.server.Get(
             "/flaky", [&server = c.server.loop](const httplib::Request& request,
                                                 httplib::Response& response) {
                 const bool first = !request.has_header("Range");
                 response.set_content_provider(
                     kFlakySize, "application/octet-stream",
                     [&server, first](size_t offset, size_t length, httplib::DataSink& sink) {
                         const std::string body = PatternBody(kFlakySize);
                         if (first && offset >= kFlakySize / 2) {
                             server.WaitForRelease();  // the rest never comes on this one
                             return false;
                         }
                         return sink.write(body.data() + offset, std::min<size_t>(length, 4096));
                     });
             });
         return Line("Hostile", c.server.Url("/flaky"), kFlakySize / 1024, "hostile.bin") +
                Line("Good", c.server.Url("/files/good.bin"), 2, "good.bin");
     },
     [](Context& c) {
         EXPECT_EQ(g_gameList[0].state, Ready);
         EXPECT_EQ(ReadFile(c.Temp("hostile.bin")), PatternBody(kFlakySize));
         const std::vector<std::string> ranges = c.Ranges("/flaky");
         ASSERT_EQ(ranges.size(), 2u);
         EXPECT_EQ(ranges[0], "");
         EXPECT_EQ(ranges[1].rfind("bytes=", 0), 0u) << "the rest was asked for";
         EXPECT_EQ(g_gameList[1].state, Ready);
     }},
    {"ServiceUnavailableAskingForAnHour",
     [](Context& c) {
         c.server.loop.server.Get("/busy",
                                  [](const httplib::Request&, httplib::Response& response) {
                                      response.status = 503;
                                      response.set_header("Retry-After", "3600");
                                      response.set_content("later", "text/plain");
                                  });
         return HostileThenGood(c, c.server.Url("/busy"));
     },
     [](Context& c) {
         // A wait longer than 30 s is not taken; the quick tries are, and more until the give-up.
         ExpectFailedThenGood(c);
         EXPECT_GE(c.Requests("/busy"), 3);
     }},
    {"EndlessBodyEndsAtTheBoundOfItsListedSize",
     [](Context& c) {
         c.raw = std::make_unique<RawListener>(&RawListener::Endless);
         std::string hostile =
             Line("Hostile", "http://127.0.0.1:" + std::to_string(c.raw->Port()) + "/x", 4,
                  "hostile.bin");
         hostile.insert(hostile.size() - 1, ",sha256:" + std::string(64, 'a'));
         return hostile + Line("Good", c.server.Url("/files/good.bin"), 2, "good.bin");
     },
     [](Context& c) {
         // With a hash a 4 KB record brings 4 KB, no more. (Without one only a stop or the
         // room on the disk ends it: the row below.)
         ExpectFailedThenGood(c);
         EXPECT_FALSE(FileExists(c.Temp("hostile.bin.part")));
     }},
    {"EndlessBodyOfNoUsableSizeEndsOnlyByAStop",
     [](Context& c) {
         c.raw = std::make_unique<RawListener>(&RawListener::Endless);
         // A size column that gives no byte count sets no bound, so the body has no end.
         return HostileThenGood(c, "http://127.0.0.1:" + std::to_string(c.raw->Port()) + "/x", 0);
     },
     [](Context& c) {
         // The stop ended it: the late done notice changed nothing and the partial file went.
         EXPECT_EQ(g_gameList[0].state, Downloading);
         EXPECT_EQ(g_gameList[1].state, Waiting);
         EXPECT_TRUE(g_stopRequested);
         // 64 MB more arrived; memory that grew with the body would show here. A sanitizer's
         // quarantine and shadow memory grow with the traffic by themselves, so only the plain
         // build can tell.
         if (!kSanitizedBuild) {
             EXPECT_LT(c.figures["rss_growth_kb"], 32 * 1024);
         }
     },
     [](Context& c) {
         EXPECT_NE(g_gameList[0].state, Failed) << "the endless body failed the transfer";
         // The body grows under the name it has while it arrives.
         const std::uintmax_t size = SizeOf(c.Temp("hostile.bin.part"));
         if (size >= 8u << 20 && c.figures.count("rss_at_8mb_kb") == 0) {
             c.figures["rss_at_8mb_kb"] = ResidentKb();
         }
         if (size >= 72u << 20) {
             c.figures["rss_at_72mb_kb"] = ResidentKb();
             c.figures["rss_growth_kb"] = c.figures["rss_at_72mb_kb"] - c.figures["rss_at_8mb_kb"];
             return true;
         }
         return false;
     }},
    {"TwoGigabyteLengthClosedAfterOneKb",
     [](Context& c) {
         c.server.loop.server.Get(
             "/huge", [](const httplib::Request&, httplib::Response& response) {
                 response.set_content_provider(std::size_t{2} << 30, "application/octet-stream",
                                               [](size_t, size_t, httplib::DataSink& sink) {
                                                   sink.write(std::string(1024, 'x').data(), 1024);
                                                   return false;  // drops the connection
                                               });
             });
         return HostileThenGood(c, c.server.Url("/huge"), 2097152);
     },
     [](Context& c) {
         // Every connection brings more, so the transfer follows it, after the first few at a
         // pace the waits set, until the user leaves (or, on a disk with no room for 2 GB, it
         // fails at its first answer).
         EXPECT_NE(g_gameList[0].state, Ready);
         const std::vector<std::string> ranges = c.Ranges("/huge");
         ASSERT_FALSE(ranges.empty());
         for (std::size_t i = 0; i < ranges.size(); ++i) {
             EXPECT_EQ(ranges[i], i == 0 ? "" : "bytes=" + std::to_string(i * 1024) + "-");
         }
     },
     [](Context& c) { return c.Ranges("/huge").size() >= 6 || g_gameList[0].state == Failed; }},
};

}  // namespace

std::vector<HostileCase> ServerCases() {
    return {std::begin(kServerCases), std::end(kServerCases)};
}
