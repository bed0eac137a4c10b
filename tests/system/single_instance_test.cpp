// One copy per lock file: the lock, the files it refuses, and the request by which a second copy
// asks the first to show itself.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "system/private_dir.h"
#include "system/show_request.h"
#include "system/sync.h"
#include "tests/support/pump.h"
#include "tests/support/scratch.h"

namespace fs = std::filesystem;

namespace {

// A child process that takes the lock, reports the outcome on a pipe and then waits to be killed.
pid_t LockInChild(const std::string& lock, DWORD* childError) {
    int report[2];
    if (pipe(report) != 0) {
        return -1;
    }
    pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        CreateMutexA(nullptr, TRUE, lock.c_str());
        DWORD error = GetLastError();
        (void)!write(report[1], &error, sizeof error);
        for (;;) {
            pause();
        }
    }
    close(report[1]);
    if (read(report[0], childError, sizeof *childError) != sizeof *childError) {
        *childError = 0xFFFF;
    }
    close(report[0]);
    return child;
}

TEST(SingleInstance, SecondHolderIsToldItExistsAndAKilledHolderFreesTheLock) {
    ScratchEnv env;
    const std::string lock = env.Path("app.lock");
    DWORD childError = 0;
    pid_t first = LockInChild(lock, &childError);
    ASSERT_GT(first, 0);
    EXPECT_EQ(childError, ERROR_SUCCESS);
    EXPECT_TRUE(FileExists(lock));

    HANDLE second = CreateMutexA(nullptr, TRUE, lock.c_str());
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // Another lock file is another lock.
    EXPECT_NE(CreateMutexA(nullptr, TRUE, env.Path("other.lock").c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);

    kill(first, SIGKILL);
    waitpid(first, nullptr, 0);

    HANDLE mine = CreateMutexA(nullptr, TRUE, lock.c_str());
    EXPECT_NE(mine, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_NE(mine, second) << "each handle stands for its own hold";
}

TEST(SingleInstance, NoLockThroughALinkOrInAMissingFolder) {
    ScratchEnv env;
    const std::string target = env.Path("elsewhere");
    fs::create_symlink(target, env.Path("linked.lock"));
    for (const std::string& lock :
         {env.Path("linked.lock"), env.Path("missing/app.lock"), std::string()}) {
        SCOPED_TRACE(lock);
        // No handle, and not "already exists": the program ends with a line rather than run
        // as a second copy.
        EXPECT_EQ(CreateMutexA(nullptr, TRUE, lock.c_str()), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
    EXPECT_FALSE(fs::exists(target)) << "the link was not followed";
}

TEST(SingleInstance, ASecondCopysRequestReachesTheListenerEvenUnderADeepFolder) {
    ScratchEnv env;
    // Deeper than a socket address can name.
    const std::string deep = env.Path(std::string(120, 'd'));
    MakeDirs(deep);
    setenv("TMPDIR", deep.c_str(), 1);
    const PrivateDirCheck folder = CheckPrivateDir("Room-");
    ASSERT_EQ(folder.fault, PrivateDirFault::None);
    const std::string& dir = folder.path;
    EXPECT_FALSE(SendShowRequest(dir, "app.socket")) << "nobody listens yet";

    int requests = 0;
    std::string token = "none yet";
    auto listener = [&](const std::string& carried) {
        ++requests;
        token = carried;
    };
    ASSERT_TRUE(ListenForShowRequests(dir, "app.socket", listener));
    const std::string socket = dir + "app.socket";
    EXPECT_TRUE(fs::is_socket(socket));
    // From another process, as a second copy asks.
    pid_t child = fork();
    if (child == 0) {
        _exit(SendShowRequest(dir, "app.socket", "wayland-token_42.x") ? 0 : 1);
    }
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(PumpUntil([&] { return requests == 1; }));
    EXPECT_EQ(token, "wayland-token_42.x");

    StopShowRequests();
    EXPECT_FALSE(fs::exists(socket));
    EXPECT_FALSE(SendShowRequest(dir, "app.socket"));
    // A socket left by a copy that was killed is taken over.
    ASSERT_TRUE(ListenForShowRequests(dir, "app.socket", listener));
    StopShowRequests();
    ASSERT_TRUE(ListenForShowRequests(dir, "app.socket", listener));
    EXPECT_TRUE(SendShowRequest(dir, "app.socket"));
    EXPECT_TRUE(PumpUntil([&] { return requests == 2; }));
    EXPECT_EQ(token, "");
    // What is no desktop token still asks for the window, and is not handed on.
    const std::string notTokens[] = {"two words", "line\nbreak", std::string(513, 't'),
                                     "caf\xc3\xa9"};
    for (const std::string& bad : notTokens) {
        token = "stale";
        EXPECT_TRUE(SendShowRequest(dir, "app.socket", bad));
        const int before = requests;
        EXPECT_TRUE(PumpUntil([&] { return requests == before + 1; })) << bad;
        EXPECT_EQ(token, "") << bad;
    }
    StopShowRequests();
}

}  // namespace
