#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "system/private_dir.h"
#include "system/shell.h"
#include "system/sync.h"
#include "tests/support/scratch.h"

namespace fs = std::filesystem;

namespace {

// Opens `path` as the check does, close-on-exec, and starts what it opened.
BOOL StartOpened(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const BOOL started = StartProgramFile(fd, path.c_str());
    if (fd >= 0) {
        close(fd);
    }
    return started;
}

}  // namespace

TEST(StartProgram, RunsByFullPathWithoutAShellAndWithoutTheLock) {
    ScratchEnv env;
    ASSERT_NE(CreateMutexA(nullptr, TRUE, env.Path("app.lock").c_str()), nullptr);
    // Blanks and shell characters in the path must reach the kernel as one file name.
    const std::string folder = env.Path("odd dir; touch pwned");
    MakeDirs(folder);
    const std::string script = folder + "/setup $(touch pwned) & x.sh";
    const std::string marker = env.Path("marker");
    WriteScript(script,
                "ls -l /proc/$$/fd > '" + marker + ".fds'\necho \"ran $#\" > '" + marker + "'\n");
    ASSERT_TRUE(StartOpened(script));
    ASSERT_TRUE(WaitForFile(marker));
    EXPECT_EQ(ReadFile(marker), "ran 0\n");
    EXPECT_FALSE(FileExists("pwned"));
    EXPECT_FALSE(FileExists(env.Path("pwned")));
    // The started program must not hold the single-instance lock.
    EXPECT_EQ(ReadFile(marker + ".fds").find("app.lock"), std::string::npos);

    EXPECT_FALSE(StartOpened(env.Path("no such program")));
    EXPECT_FALSE(StartOpened(""));
    // A file that may not be executed, and one that is no program, are not run some other way
    // (say by a shell): their exec fails, and so does the start.
    WriteFile(env.Path("plain.sh"), "#!/bin/sh\necho ran\n");
    EXPECT_FALSE(StartOpened(env.Path("plain.sh")));
    WriteScript(env.Path("text"), "");
    WriteFile(env.Path("text"), "echo ran\n");
    EXPECT_FALSE(StartOpened(env.Path("text")));
}

TEST(StartProgram, ExecutesTheOpenedFileNotItsName) {
    ScratchEnv env;
    const std::string marker = env.Path("marker");
    const std::string path = env.Path("setup.sh");
    WriteScript(path, "echo opened > '" + marker + "'\n");
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Another file takes the name after it was opened.
    WriteScript(path + ".new", "echo renamed > '" + marker + "'\n");
    fs::rename(path + ".new", path);
    ASSERT_TRUE(StartProgramFile(fd, path.c_str()));
    close(fd);
    ASSERT_TRUE(WaitForFile(marker));
    EXPECT_EQ(ReadFile(marker), "opened\n");
    EXPECT_FALSE(StartProgramFile(-1, path.c_str()));
}

TEST(StartProgram, TheProgramGetsNoDescriptorAndNoSignalStateOfOurs) {
    ScratchEnv env;
    // A descriptor anyone forgot to mark, an ignored and a blocked signal.
    const int forgotten = open(env.Path("forgotten").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(forgotten, 0);
    struct sigaction ignore {};
    struct sigaction before {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &before);
    sigset_t blocked, old;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &blocked, &old);

    // The signals are read by awk, which leaves them as it found them (a shell clears its mask).
    const std::string marker = env.Path("marker");
    WriteScript(env.Path("descriptors.sh"), "ls -l /proc/$$/fd > '" + marker + ".fds'\n");
    WriteFile(env.Path("signals.awk"),
              "#!/usr/bin/awk -f\nBEGIN { while ((getline line < \"/proc/self/status\") > 0) "
              "if (line ~ /^Sig(Blk|Ign):/) print line > \"" +
                  marker + ".signals\" }\n");
    fs::permissions(env.Path("signals.awk"), fs::perms::owner_all);
    const BOOL started =
        StartOpened(env.Path("descriptors.sh")) && StartOpened(env.Path("signals.awk"));
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    sigaction(SIGPIPE, &before, nullptr);
    close(forgotten);

    ASSERT_TRUE(started);
    ASSERT_TRUE(WaitForFile(marker + ".fds"));
    ASSERT_TRUE(WaitForFile(marker + ".signals"));
    EXPECT_EQ(ReadFile(marker + ".fds").find("forgotten"), std::string::npos)
        << ReadFile(marker + ".fds");
    EXPECT_EQ(ReadFile(marker + ".signals"),
              "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

TEST(StartProgram, LeavesNoChildBehind) {
    ScratchEnv env;
    const std::string marker = env.Path("marker");
    WriteScript(env.Path("quick.sh"), "echo $PPID > '" + marker + "'\n");
    ASSERT_TRUE(StartOpened(env.Path("quick.sh")));
    ASSERT_TRUE(WaitForFile(marker));
    // Detached: the program is no child of ours, so nothing is left for us to wait for.
    EXPECT_NE(ReadFile(marker), std::to_string(getpid()) + "\n");
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(SpecialFolders, FollowTheXdgVariables) {
    ScratchEnv env;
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
    EXPECT_EQ(resolve(CSIDL_DESKTOP), env.Path("home/Schreibtisch"));
}
