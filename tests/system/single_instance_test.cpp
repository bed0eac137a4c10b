// One copy per private folder: the lock in the folder it protects, the reasons a folder cannot be
// used, and the request by which a second copy asks the first to show itself.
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
pid_t LockInChild(DWORD* childError) {
    int report[2];
    if (pipe(report) != 0) {
        return -1;
    }
    pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        CreateMutexA(nullptr, TRUE, "Plumwick");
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
    DWORD childError = 0;
    pid_t first = LockInChild(&childError);
    ASSERT_GT(first, 0);
    EXPECT_EQ(childError, ERROR_SUCCESS);
    // The lock lives in the folder it protects, not in the runtime folder.
    EXPECT_TRUE(FileExists(env.TempDir() + "Plumwick.lock"));
    EXPECT_FALSE(FileExists(env.Path("run/Plumwick.lock")));

    // Another runtime folder, the same TMPDIR: still the same lock.
    setenv("XDG_RUNTIME_DIR", env.Path("other-run").c_str(), 1);
    HANDLE second = CreateMutexA(nullptr, TRUE, "Plumwick");
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);

    kill(first, SIGKILL);
    waitpid(first, nullptr, 0);

    EXPECT_NE(CreateMutexA(nullptr, TRUE, "Plumwick"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
}

TEST(SingleInstance, AnUnusablePrivateFolderGivesNoLockAndSaysWhy) {
    ScratchEnv env;
    const std::string base = env.Path("base");
    MakeDirs(base);
    const std::string folder = base + "/Plumwick-" + std::to_string(geteuid());
    struct Case {
        const char* name;
        std::function<void()> make;
        PrivateDirFault fault;
    };
    const Case cases[] = {
        {"missing base", [&] { setenv("TMPDIR", env.Path("nowhere/deeper").c_str(), 1); },
         PrivateDirFault::Missing},
        {"relative base", [&] { setenv("TMPDIR", "tmp", 1); }, PrivateDirFault::RelativeBase},
        {"link", [&] { fs::create_directory_symlink(env.Path("tmp"), folder); },
         PrivateDirFault::Link},
        {"file", [&] { WriteFile(folder, ""); }, PrivateDirFault::NotDirectory},
        {"group access",
         [&] {
             fs::create_directory(folder);
             chmod(folder.c_str(), 0750);
         },
         PrivateDirFault::OpenToOthers},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        setenv("TMPDIR", base.c_str(), 1);
        c.make();
        EXPECT_EQ(CheckPrivateDir().fault, c.fault);
        // No handle, and not "already exists": the program ends with a line rather than run
        // as a second copy.
        EXPECT_EQ(CreateMutexA(nullptr, TRUE, "Plumwick"), nullptr);
        EXPECT_NE(GetLastError(), ERROR_ALREADY_EXISTS);
    }
    fs::remove_all(folder);
    setenv("TMPDIR", base.c_str(), 1);
    const PrivateDirCheck usable = CheckPrivateDir();
    EXPECT_EQ(usable.fault, PrivateDirFault::None);
    EXPECT_EQ(usable.path, folder + "/");
}

TEST(SingleInstance, ASecondCopysRequestReachesTheListenerEvenUnderADeepFolder) {
    ScratchEnv env;
    // Deeper than a socket address can name.
    const std::string deep = env.Path(std::string(120, 'd'));
    MakeDirs(deep);
    setenv("TMPDIR", deep.c_str(), 1);
    EXPECT_FALSE(SendShowRequest("Plumwick")) << "nobody listens yet";

    int requests = 0;
    std::string token = "none yet";
    auto listener = [&](const std::string& carried) {
        ++requests;
        token = carried;
    };
    ASSERT_TRUE(ListenForShowRequests("Plumwick", listener));
    const std::string socket = CheckPrivateDir().path + "Plumwick.socket";
    EXPECT_TRUE(fs::is_socket(socket));
    // From another process, as a second copy asks.
    pid_t child = fork();
    if (child == 0) {
        _exit(SendShowRequest("Plumwick", "wayland-token_42.x") ? 0 : 1);
    }
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(PumpUntil([&] { return requests == 1; }));
    EXPECT_EQ(token, "wayland-token_42.x");

    StopShowRequests();
    EXPECT_FALSE(fs::exists(socket));
    EXPECT_FALSE(SendShowRequest("Plumwick"));
    // A socket left by a copy that was killed is taken over.
    ASSERT_TRUE(ListenForShowRequests("Plumwick", listener));
    StopShowRequests();
    ASSERT_TRUE(ListenForShowRequests("Plumwick", listener));
    EXPECT_TRUE(SendShowRequest("Plumwick"));
    EXPECT_TRUE(PumpUntil([&] { return requests == 2; }));
    EXPECT_EQ(token, "");
    // What is no desktop token still asks for the window, and is not handed on.
    const std::string notTokens[] = {"two words", "line\nbreak", std::string(513, 't'),
                                     "caf\xc3\xa9"};
    for (const std::string& bad : notTokens) {
        token = "stale";
        EXPECT_TRUE(SendShowRequest("Plumwick", bad));
        const int before = requests;
        EXPECT_TRUE(PumpUntil([&] { return requests == before + 1; })) << bad;
        EXPECT_EQ(token, "") << bad;
    }
    StopShowRequests();
}

}  // namespace
