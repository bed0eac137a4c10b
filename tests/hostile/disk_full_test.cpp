// A run whose temporary directory fills up: the installer that does not fit fails, its partial
// file goes, and the run goes on. The full disk is a small tmpfs where this machine lets us mount
// one, and a file size limit in a child process everywhere.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/game_list.h"
#include "catalogue/stored_files.h"
#include "system/inet.h"
#include "system/module.h"
#include "system/thread.h"
#include "tests/support/catalogue_server.h"
#include "tests/support/headless_run.h"
#include "tests/support/pump.h"
#include "tests/support/quick_options.h"
#include "tests/support/scratch.h"
#include "tests/support/tmpfs_mount.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kRoom = 64 * 1024;      // what the full disk takes
constexpr std::size_t kBigSize = 256 * 1024;  // does not fit
constexpr std::size_t kSmallSize = 8 * 1024;  // fits once the big one's part is gone
const char* const kChildFlag = "PLUMWICK_DISK_FULL_CHILD";

void ServeGames(CatalogueServer& server) {
    server.AddFile("big.bin", PatternBody(kBigSize));
    server.AddFile("small.bin", PatternBody(kSmallSize));
    server.SetList(
        CatalogueServer::Line("Big", server.FileUrl("big.bin"), 256, "big.bin", "Big") +
        CatalogueServer::Line("Small", server.FileUrl("small.bin"), 8, "small.bin", "Small"));
}

// The run against the games served above, into whatever TMPDIR is now.
void RunIntoAFullDisk() {
    ResetRunState();
    HeadlessRun run;
    run.coordinator.SetTransferOptions(QuickTransferOptions(2000, 5000));
    run.coordinator.StartRun();
    ASSERT_TRUE(PumpUntil([&] { return run.AllDone(); }, 60000)) << "the run did not end";
    ASSERT_TRUE(PumpUntil([] { return CWinThread::RunningThreads() == 0; }, 30000));

    const std::string tempDir = CheckStoredDir().path;
    EXPECT_EQ(g_gameList[0].state, Failed);
    EXPECT_STREQ(g_gameList[0].displayText, "Big -  Download failed.");
    EXPECT_FALSE(FileExists(tempDir + "big.bin")) << "the partial file was removed";
    EXPECT_EQ(g_gameList[1].state, Ready);
    EXPECT_EQ(ReadFile(tempDir + "small.bin"), PatternBody(kSmallSize));
    EXPECT_EQ(run.view.prompts, std::vector<int>{1}) << "no prompt for the failed installer";

    EXPECT_TRUE(run.coordinator.RequestExit());
    EXPECT_TRUE(fs::is_empty(tempDir));
}

class DiskFull : public testing::Test {
  protected:
    void TearDown() override { g_stopRequested = false; }

    ScratchEnv env;
};

TEST_F(DiskFull, SmallTmpfsAsTheTemporaryDirectory) {
    TmpfsMount small(env.Path("small"), kRoom);
    if (!small.Mounted()) {
        GTEST_SKIP() << "cannot mount a tmpfs here (" << small.Error()
                     << "); the file size limit test covers the full disk";
    }
    setenv("TMPDIR", env.Path("small").c_str(), 1);
    RecordProperty("full_disk", "tmpfs of 64 KB");
    CatalogueServer server;
    ServeGames(server);
    RunIntoAFullDisk();
    setenv("TMPDIR", env.Path("tmp").c_str(), 1);
}

// The same run in a copy of this program whose files may not grow beyond the room, with the
// signal for that ignored so that the write fails instead. The copy serves the games itself, so
// every request it sees comes from its own threads.
TEST_F(DiskFull, FileSizeLimitInAChildProcess) {
    const std::string self = ThisProgramPath();
    std::vector<std::string> entries = {std::string(kChildFlag) + "=1"};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        entries.emplace_back(*entry);
    }
    std::vector<char*> envp;
    for (std::string& entry : entries) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::string program = self;
    std::string filter = "--gtest_filter=DiskFullChild.Run";
    char* argv[] = {program.data(), filter.data(), nullptr};
    const std::string outputPath = env.Path("child.out");
    int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(output, 0);

    pid_t child = fork();
    if (child == 0) {
        rlimit limit{kRoom, kRoom};
        setrlimit(RLIMIT_FSIZE, &limit);
        signal(SIGXFSZ, SIG_IGN);
        dup2(output, 1);
        dup2(output, 2);
        execve(argv[0], argv, envp.data());
        _exit(127);
    }
    close(output);
    ASSERT_GT(child, 0);
    int status = -1;
    for (int waited = 0; waitpid(child, &status, WNOHANG) == 0; waited += 10) {
        if (waited > 100000) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            ADD_FAILURE() << "the child did not end";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::string log = ReadFile(outputPath);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
    EXPECT_NE(log.find("[  PASSED  ] 1 test"), std::string::npos) << log;
    EXPECT_EQ(log.find("SKIPPED"), std::string::npos) << log;
    RecordProperty("full_disk", "RLIMIT_FSIZE of 64 KB");
}

// Runs only inside the child above, with its environment.
TEST(DiskFullChild, Run) {
    if (std::getenv(kChildFlag) == nullptr) {
        GTEST_SKIP() << "runs inside FileSizeLimitInAChildProcess";
    }
    CatalogueServer server;
    ServeGames(server);
    RunIntoAFullDisk();
}

}  // namespace
