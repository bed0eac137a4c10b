// A whole run through an outage of the installers' server: it refuses every connection for a
// while, in the middle of a body. The run waits, resumes the cut installer from its bytes on disk
// and ends with every installer whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/game_list.h"
#include "system/thread.h"
#include "tests/support/catalogue_server.h"
#include "tests/support/headless_run.h"
#include "tests/support/pump.h"
#include "tests/support/quick_options.h"
#include "tests/support/scratch.h"
#include "tests/transfer/range_server.h"
#include "tests/transfer/scripted_server.h"
#include "transfer/stop_flag.h"

using namespace std::chrono_literals;

namespace {

constexpr std::size_t kSize = 256 * 1024;
constexpr std::size_t kPiece = 8 * 1024;
const char* const kNames[] = {"one.bin", "two.bin", "three.bin"};

std::string BodyOf(const std::string& name) {
    std::string body = PatternBody(kSize);
    body[0] = name[0];  // each installer its own bytes
    return body;
}

// Serves each installer in pieces, with its ETag and the rest of it for a matching range; an
// answer that is sending when the server goes down breaks off. The server goes down a quarter
// into the first answer for `cutName`.
void ServeSlowly(ScriptedServer& server, const RawRequest& request, RawConnection& connection,
                 std::atomic<bool>& cut, const std::string& cutName) {
    const std::string path = request.line.substr(4, request.line.find(' ', 4) - 4);
    const std::string name = path.substr(path.rfind('/') + 1);
    const Version version{BodyOf(name), "\"" + name + "\"", ""};
    const std::string& body = version.body;
    const std::size_t from = AnsweredFrom(request, version);
    connection.Send(AnswerHead(version, from));
    for (std::size_t at = from; at < kSize; at += kPiece) {
        if (name == cutName && at >= kSize / 4 && !cut.exchange(true)) {
            server.GoDown();
        }
        if (server.Down()) {
            connection.Reset();
            return;
        }
        if (!connection.SendBody(std::string_view(body).substr(at, kPiece))) {
            return;
        }
        std::this_thread::sleep_for(4ms);
    }
}

TEST(Outage, TheRunWaitsItOutAndResumesWithEveryInstallerWhole) {
    ScratchEnv env;
    ResetRunState();
    CatalogueServer catalogue;
    catalogue.ReachLoopbackDirectly();
    ScriptedServer* self = nullptr;
    std::atomic<bool> cut{false};
    ScriptedServer installers([&self, &cut](const RawRequest& r, RawConnection& c) {
        ServeSlowly(*self, r, c, cut, "two.bin");
    });
    self = &installers;
    std::string list;
    for (const char* name : kNames) {
        list += CatalogueServer::Line(name, installers.Url(std::string("/") + name),
                                      static_cast<int>(kSize / 1024), name, name);
    }
    catalogue.SetList(list);

    HeadlessRun run;
    // The program's waits and the outage, both a tenth as long: 2 s for 20.
    TransferOptions options = QuickTransferOptions(2000, 5000);
    options.retry.waitsMs = {100, 300, 1000, 3000};
    options.retry.giveUpAfterMs = 60 * 1000;
    run.coordinator.SetTransferOptions(options);
    run.coordinator.StartRun();

    // Down once the second installer is under way, for 2 s.
    ASSERT_TRUE(PumpUntil([&] { return installers.Down(); }, 30000));
    const auto down = std::chrono::steady_clock::now();
    ASSERT_TRUE(PumpUntil([&] { return std::chrono::steady_clock::now() - down >= 2s; }, 10000));
    const std::size_t requestsWhileDown = installers.RequestCount();
    installers.ComeBack();
    ASSERT_TRUE(PumpUntil([&] { return run.AllDone(); }, 60000)) << "the run did not end";
    ASSERT_TRUE(PumpUntil([] { return CWinThread::RunningThreads() == 0; }, 30000));

    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(g_gameList[i].state, Ready) << kNames[i];
        EXPECT_TRUE(ReadFile(env.TempDir() + kNames[i]) == BodyOf(kNames[i])) << kNames[i];
        EXPECT_FALSE(FileExists(env.TempDir() + kNames[i] + ".part"));
    }
    EXPECT_EQ(run.view.prompts, (std::vector<int>{0, 1, 2}));
    // The second one: once whole, then resumed from its bytes on disk after the outage.
    const auto requests = installers.Requests();
    EXPECT_EQ(requestsWhileDown, 2u) << "no answer while it was down";
    ASSERT_GE(requests.size(), 4u);
    EXPECT_EQ(requests[1].line, "GET /two.bin HTTP/1.1");
    EXPECT_EQ(requests[2].line, "GET /two.bin HTTP/1.1");
    EXPECT_EQ(requests[2].Header("if-range"), "\"two.bin\"");
    EXPECT_GE(std::stoul(requests[2].Header("range").substr(6)), kSize / 4);
    EXPECT_LT(installers.BodyBytesServed(), 3 * kSize + kSize / 2) << "nothing fetched twice";

    EXPECT_TRUE(run.coordinator.RequestExit());
}

}  // namespace
