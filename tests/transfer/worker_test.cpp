// The transfer worker's files on disk (links, the temporary directory, the part, its mark), a
// stop before and during a transfer, and the worker's registration.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/stored_files.h"
#include "system/private_dir.h"
#include "system/thread.h"
#include "system/xattr.h"
#include "tests/support/loopback_server.h"
#include "tests/support/pump.h"
#include "tests/support/scratch.h"
#include "tests/transfer/worker_fixture.h"
#include "tests/transfer/worker_run.h"
#include "transfer/stop_flag.h"
#include "transfer/testthread.h"

namespace fs = std::filesystem;

namespace {

// Serves `body` at `path`: its first KB at once, the rest once the server is released.
void ServeHeldAfterOneKb(LoopbackServer& server, const std::string& path, const std::string& body) {
    server.server.Get(path, [&server, body](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(body.size(), "application/octet-stream",
                                      [&server, &body](size_t, size_t, httplib::DataSink& sink) {
                                          sink.write(body.data(), 1024);
                                          server.WaitForRelease();
                                          sink.write(body.data() + 1024, body.size() - 1024);
                                          return true;
                                      });
    });
}

TEST_F(WorkerTest, LinksUnderEitherNameAreReplacedNotFollowed) {
    server.server.Get("/file", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("installer", "application/octet-stream");
    });
    for (const char* name : {"game.bin", "game.bin.part"}) {
        WriteFile(env.Path(std::string(name) + ".elsewhere"), "keep me");
        fs::create_symlink(env.Path(std::string(name) + ".elsewhere"), Target(name));
    }

    EXPECT_EQ(RunInstaller(server.Url("/file")), TRANSFER_COMPLETED);
    for (const char* name : {"game.bin", "game.bin.part"}) {
        EXPECT_EQ(ReadFile(env.Path(std::string(name) + ".elsewhere")), "keep me") << name;
    }
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Target("game.bin"))));
    EXPECT_EQ(ReadFile(Target("game.bin")), "installer");
    EXPECT_FALSE(fs::exists(fs::symlink_status(Part("game.bin"))));
}

TEST_F(WorkerTest, NoTemporaryDirectoryOrTooLongAPathFailsWithoutARequest) {
    SetRecord(kRecord, server.Url("/file"), "game.bin", 1);
    // A relative TMPDIR gives no temporary directory at all.
    setenv("TMPDIR", "relative/tmp", 1);
    ASSERT_TRUE(RunWorker(log, kRecord, options));
    EXPECT_EQ(log.Outcome(kRecord), TRANSFER_FAILED);

    // A temporary directory so deep that it leaves no room for the longest file name.
    std::string deep = env.Path("deep");
    const std::size_t suffix =
        std::string("/Plumwick-").size() + std::to_string(geteuid()).size() + 1;
    const std::size_t depth = kMaxPrivatePathLength - kMaxStoredNameLength + 10;
    while (deep.size() + suffix < depth) {
        deep +=
            "/" + std::string(std::min<std::size_t>(100, depth - deep.size() - suffix - 1), 'd');
    }
    MakeDirs(deep);
    setenv("TMPDIR", deep.c_str(), 1);
    const PrivateDirCheck probe = CheckStoredDir();
    ASSERT_EQ(probe.fault, PrivateDirFault::None) << "the directory itself still fits";
    log.notices.clear();
    SetRecord(kRecord, server.Url("/file"), std::string(20, 'g') + ".bin", 1);
    ASSERT_TRUE(RunWorker(log, kRecord, options));
    EXPECT_EQ(log.Outcome(kRecord), TRANSFER_FAILED);
    EXPECT_TRUE(fs::is_empty(probe.path));

    EXPECT_TRUE(server.Seen().empty());
}

TEST_F(WorkerTest, OnlyACompletedTransferReplacesTheFileUnderItsName) {
    const std::string body = PatternBody(8 * 512);
    ServeHeldAfterOneKb(server, "/file", body);
    WriteFile(Target("game.bin"), "old content");
    SetRecord(kRecord, server.Url("/file"), "game.bin", 4);
    ASSERT_TRUE(StartWorker(log, kRecord, options));
    ASSERT_TRUE(PumpUntil([&] { return log.Percents().size() == 2; }, 20000));
    // While it arrives the bytes have a name of their own.
    EXPECT_TRUE(FileExists(Part("game.bin")));
    EXPECT_EQ(ReadFile(Target("game.bin")), "old content");

    server.Release();
    ASSERT_TRUE(PumpUntilWorkersEnd());
    EXPECT_EQ(log.Outcome(kRecord), TRANSFER_COMPLETED);
    EXPECT_EQ(ReadFile(Target("game.bin")), body);
    EXPECT_FALSE(FileExists(Part("game.bin")));
}

TEST_F(WorkerTest, RedirectedInstallerArrivesMarkedWithItsSourceUrl) {
    server.server.Get("/old", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("/new", 301);
    });
    server.server.Get("/new", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("installer", "application/octet-stream");
    });
    const std::string url =
        "http://gamer:s3cret@127.0.0.1:" + std::to_string(server.Port()) + "/old";
    EXPECT_EQ(RunInstaller(url), TRANSFER_COMPLETED);
    EXPECT_EQ(ReadFile(Target("game.bin")), "installer");

    const std::string probe = env.Path("probe");
    WriteFile(probe, "");
    SetOriginUrl(probe.c_str(), "x");
    if (GetOriginUrl(probe.c_str()) != "x") {
        GTEST_SKIP() << "this filesystem keeps no extended attributes";
    }
    EXPECT_EQ(GetOriginUrl(Target("game.bin").c_str()), server.Url("/new"))
        << "where it came from, without the password";
}

// --- stop -----------------------------------------------------------------------------------

TEST_F(WorkerTest, StopBeforeTheStartAsksForNothing) {
    server.server.Get("/file", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(PatternBody(10 * 512), "application/octet-stream");
    });
    RequestStop();

    EXPECT_EQ(RunInstaller(server.Url("/file"), "game.bin", 5), TRANSFER_FAILED);
    EXPECT_TRUE(log.Percents().empty());
    EXPECT_TRUE(server.Seen().empty());
    EXPECT_FALSE(FileExists(Target("game.bin")));
    EXPECT_FALSE(FileExists(Part("game.bin")));
}

TEST_F(WorkerTest, StopWhileDataFlowsRemovesThePartialTarget) {
    const std::string body = PatternBody(10 * 512);
    ServeHeldAfterOneKb(server, "/file", body);
    log.onProgress = [&](int percent) {
        if (percent == 20) {
            RequestStop();
            server.Release();
        }
    };

    EXPECT_EQ(RunInstaller(server.Url("/file"), "game.bin", 5), TRANSFER_FAILED);
    // The stop lands while the second chunk is written or while the third is awaited; either
    // way at most that one further chunk is taken, although the whole rest is on its way.
    std::vector<int> percents = log.Percents();
    EXPECT_TRUE(percents == std::vector<int>({10, 20}) ||
                percents == std::vector<int>({10, 20, 30}))
        << testing::PrintToString(percents);
    EXPECT_FALSE(FileExists(Target("game.bin")));
    EXPECT_FALSE(FileExists(Part("game.bin")));
}

}  // namespace
