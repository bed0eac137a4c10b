/*
 * Tests the single-instance lock, starting a program by path and the special folder look-up with
 * real processes and files. A test first builds a ScratchEnv, which points the lock, temporary and
 * XDG folders into a fresh tree through environment variables that child processes inherit. What
 * another process did is judged by what it leaves behind: an error code on a pipe, or files a
 * script writes. GetLastError is read straight after CreateMutexA, before another call can change
 * it.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files.h"
#include "platform/shell.h"
#include "platform/sync.h"
#include "tests/support/scratch.h"

namespace fs = std::filesystem;

namespace {

// A child process that takes the lock, reports the outcome on a pipe and then waits to be killed.
pid_t LockInChild(DWORD* childError) {
    // The pipe also orders the two processes: the parent's read blocks until the child has tried
    // for the lock, so the caller never competes with a child that is still starting.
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
        // The child never leaves this loop, so it cannot return into the test body and run the
        // rest of the suite a second time.
        for (;;) {
            pause();
        }
    }
    // With the parent's write end closed, a child that dies before reporting gives end of file
    // here instead of a read that blocks for good. The short read then stores 0xFFFF, which fails
    // the caller's check for ERROR_SUCCESS.
    close(report[1]);
    if (read(report[0], childError, sizeof *childError) != sizeof *childError) {
        *childError = 0xFFFF;
    }
    close(report[0]);
    return child;
}

bool WaitForFile(const std::string& path, int timeoutMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    // A shell creates the target of a redirection before the command writes to it, so an empty
    // file counts as not ready.
    while (!FileExists(path) || ReadFile(path).empty()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        usleep(20 * 1000);
    }
    usleep(50 * 1000);  // let the script finish its line
    return true;
}

void WriteScript(const std::string& path, const std::string& body) {
    WriteFile(path, "#!/bin/sh\n" + body);
    // The kernel runs the script through its "#!" line only if the file has execute permission.
    fs::permissions(path, fs::perms::owner_all);
}

}  // namespace

TEST(SingleInstance, SecondHolderIsToldItExistsAndAKilledHolderFreesTheLock) {
    ScratchEnv env;
    DWORD childError = 0;
    pid_t first = LockInChild(&childError);
    ASSERT_GT(first, 0);
    EXPECT_EQ(childError, ERROR_SUCCESS);
    EXPECT_TRUE(FileExists(env.Path("run/Plumwick.lock")));

    HANDLE second = CreateMutexA(nullptr, TRUE, "Plumwick");
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);

    kill(first, SIGKILL);
    // Once waitpid returns, the child is gone and its descriptors are closed. Without the wait,
    // the next CreateMutexA could still meet the dying holder.
    waitpid(first, nullptr, 0);

    EXPECT_NE(CreateMutexA(nullptr, TRUE, "Plumwick"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
}

TEST(SingleInstance, FallsBackToThePrivateTempDirAndFailsSoftlyWithoutOne) {
    ScratchEnv env;
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_NE(CreateMutexA(nullptr, TRUE, "Plumwick"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_TRUE(FileExists(env.TempDir() + "Plumwick.lock"));

    // A lock folder that cannot be used: no handle, and not "already exists", so start-up goes on.
    setenv("XDG_RUNTIME_DIR", env.Path("missing").c_str(), 1);
    EXPECT_EQ(CreateMutexA(nullptr, TRUE, "Plumwick"), nullptr);
    EXPECT_NE(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(FileExists(env.Path("missing")));
}

TEST(StartProgram, RunsByFullPathWithoutAShellAndWithoutTheLock) {
    ScratchEnv env;
    // The lock is taken first so that this process has a lock descriptor that the started program
    // could inherit.
    ASSERT_NE(CreateMutexA(nullptr, TRUE, "Plumwick"), nullptr);
    // Blanks and shell characters in the path must reach the kernel as one file name.
    const std::string folder = env.Path("odd dir; touch pwned");
    MakeDirs(folder);
    const std::string script = folder + "/setup $(touch pwned) & x.sh";
    const std::string marker = env.Path("marker");
    // The script lists its own descriptors ($$ is its process id) before it writes the marker, so
    // waiting for the marker covers the .fds file too. "$#" counts arguments, hence "ran 0".
    WriteScript(script,
                "ls -l /proc/$$/fd > '" + marker + ".fds'\necho \"ran $#\" > '" + marker + "'\n");
    ASSERT_TRUE(StartProgram(script.c_str()));
    ASSERT_TRUE(WaitForFile(marker));
    EXPECT_EQ(ReadFile(marker), "ran 0\n");
    // The relative name looks in the current folder, where a shell's touch would have put the
    // file.
    EXPECT_FALSE(FileExists("pwned"));
    EXPECT_FALSE(FileExists(env.Path("pwned")));
    // The started program must not hold the single-instance lock.
    EXPECT_EQ(ReadFile(marker + ".fds").find("Plumwick.lock"), std::string::npos);

    EXPECT_FALSE(StartProgram(env.Path("no such program").c_str()));
    EXPECT_FALSE(StartProgram(""));
}

TEST(SpecialFolders, FollowTheXdgVariables) {
    ScratchEnv env;
    // Each failing step gives its own text, so a mismatch shows whether the look-up or the path
    // conversion failed.
    auto resolve = [](int folder) -> std::string {
        LPITEMIDLIST list = nullptr;
        if (SHGetSpecialFolderLocation(nullptr, folder, &list) != S_OK) {
            return "<none>";
        }
        char path[MAX_PATH];
        std::string result = SHGetPathFromIDListA(list, path) ? path : "<too long>";
        ILFree(list);
        return result;
    };
    EXPECT_EQ(resolve(CSIDL_STARTMENU), env.UserApplications());
    EXPECT_EQ(resolve(CSIDL_PROGRAMS), env.UserApplications());
    EXPECT_EQ(resolve(CSIDL_DESKTOP), env.UserDesktop());
    EXPECT_EQ(resolve(CSIDL_COMMON_STARTMENU), env.CommonApplications1());
    EXPECT_EQ(resolve(CSIDL_COMMON_PROGRAMS), env.CommonApplications2());
    EXPECT_EQ(resolve(CSIDL_COMMON_DESKTOPDIRECTORY), "<none>");

    WriteFile(env.Path("home/.config/user-dirs.dirs"), "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    // The desktop was already resolved once above, so this also shows that the answer is not kept
    // from the first call, and that $HOME is expanded.
    EXPECT_EQ(resolve(CSIDL_DESKTOP), env.Path("home/Schreibtisch"));
}
