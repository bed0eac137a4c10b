#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "system/shell.h"
#include "system/sync.h"
#include "system/xattr.h"
#include "tests/support/box_helper.h"
#include "tests/support/scratch.h"
#include "ui/security_warning.h"
#include "windowing/app.h"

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

bool WaitForFile(const std::string& path, int timeoutMs = 10000) {
    QElapsedTimer timer;
    timer.start();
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
    ASSERT_NE(CreateMutexA(nullptr, TRUE, "Plumwick"), nullptr);
    // Blanks and shell characters in the path must reach the kernel as one file name.
    const std::string folder = env.Path("odd dir; touch pwned");
    MakeDirs(folder);
    const std::string script = folder + "/setup $(touch pwned) & x.sh";
    const std::string marker = env.Path("marker");
    WriteScript(script,
                "ls -l /proc/$$/fd > '" + marker + ".fds'\necho \"ran $#\" > '" + marker + "'\n");
    ASSERT_TRUE(StartProgram(script.c_str()));
    ASSERT_TRUE(WaitForFile(marker));
    EXPECT_EQ(ReadFile(marker), "ran 0\n");
    EXPECT_FALSE(FileExists("pwned"));
    EXPECT_FALSE(FileExists(env.Path("pwned")));
    // The started program must not hold the single-instance lock.
    EXPECT_EQ(ReadFile(marker + ".fds").find("Plumwick.lock"), std::string::npos);

    EXPECT_FALSE(StartProgram(env.Path("no such program").c_str()));
    EXPECT_FALSE(StartProgram(""));
    // A file that may not be executed, and one that is no program, are not run some other way
    // (say by a shell): their exec fails, and so does the start.
    WriteFile(env.Path("plain.sh"), "#!/bin/sh\necho ran\n");
    EXPECT_FALSE(StartProgram(env.Path("plain.sh").c_str()));
    WriteScript(env.Path("text"), "");
    WriteFile(env.Path("text"), "echo ran\n");
    EXPECT_FALSE(StartProgram(env.Path("text").c_str()));
}

TEST(StartProgram, StartsTheVeryBytesOfItsPath) {
    ScratchEnv env;
    // Not UTF-8: a conversion through text would make it U+FFFD, the name of the decoy.
    const std::string marker = env.Path("marker");
    WriteScript(env.Path("\xff.sh"), "echo raw > '" + marker + "'\n");
    WriteScript(env.Path("\xef\xbf\xbd.sh"), "echo decoy > '" + marker + "'\n");
    ASSERT_TRUE(StartProgram(env.Path("\xff.sh").c_str()));
    ASSERT_TRUE(WaitForFile(marker));
    EXPECT_EQ(ReadFile(marker), "raw\n");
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
    const BOOL started = StartProgram(env.Path("descriptors.sh").c_str()) &&
                         StartProgram(env.Path("signals.awk").c_str());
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
    ASSERT_TRUE(StartProgram(env.Path("quick.sh").c_str()));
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

namespace {

// The check before a downloaded program starts. There is no main window here, so the question
// stands alone; the prompt's own tests show it owned by the main window.
class DownloadCheck : public testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(AfxGetMainWnd(), nullptr); }

    std::string Installer() const { return env.TempDir() + "setup.sh"; }
    std::string Marker() const { return env.Path("ran"); }

    ScratchEnv env;
};

// A program that writes who it is, so the test sees which file ran.
std::string Program(const std::string& who, const std::string& marker) {
    return "#!/bin/sh\necho " + who + " >> '" + marker + "'\n";
}

// What becomes of the installer while its question is open, and whether Yes then starts it.
struct WhileAsked {
    const char* name;
    void (*change)(const std::string& path, const std::string& marker, const ScratchEnv& env);
    bool started;
};

class ChangedWhileAsked : public DownloadCheck, public testing::WithParamInterface<WhileAsked> {};

TEST_P(ChangedWhileAsked, OnlyTheFileAskedAboutStarts) {
    const WhileAsked& c = GetParam();
    WriteFile(Installer(), Program("checked", Marker()));
    // An hour old, so that a rewrite shows in the modification time however fast it comes.
    fs::last_write_time(Installer(), fs::file_time_type::clock::now() - std::chrono::hours(1));
    BoxAnswerer boxes;
    boxes.Then([&](QMessageBox* box) {
        c.change(Installer(), Marker(), env);
        BoxAnswerer::Click(box, QMessageBox::Yes);
    });
    EXPECT_EQ(RunDownloadedProgram(Installer().c_str()), c.started ? TRUE : FALSE);
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].caption.toStdString(), "Security Warning");
    EXPECT_TRUE(boxes.seen[0].text.contains("\"\u2068setup.sh\u2069\""));
    if (c.started) {
        EXPECT_TRUE(WaitForFile(Marker()));
        EXPECT_EQ(ReadFile(Marker()), "checked\n");
        EXPECT_EQ(fs::status(Installer()).permissions() & fs::perms::owner_exec,
                  fs::perms::owner_exec);
    } else {
        // Refused: no start was tried, so nothing can have run.
        EXPECT_FALSE(FileExists(Marker())) << ReadFile(Marker());
    }
}

void LeaveIt(const std::string&, const std::string&, const ScratchEnv&) {}
void MakeItExecutable(const std::string& path, const std::string&, const ScratchEnv&) {
    // What a second prompt's start of the same file does: only its mode changes.
    fs::permissions(path, fs::perms::owner_exec, fs::perm_options::add);
}
void RenameAnotherOverIt(const std::string& path, const std::string& marker, const ScratchEnv&) {
    WriteFile(path + ".new", Program("replacement", marker));
    fs::permissions(path + ".new", fs::perms::owner_all);
    fs::rename(path + ".new", path);
}
void AppendToIt(const std::string& path, const std::string& marker, const ScratchEnv&) {
    std::ofstream(path, std::ios::app) << "echo appended >> '" << marker << "'\n";
}
void RewriteItInPlace(const std::string& path, const std::string&, const ScratchEnv&) {
    // Same length, same inode: "checked" becomes "swapped".
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(std::string("#!/bin/sh\necho ").size()));
    file << "swapped";
}
void CutIt(const std::string& path, const std::string&, const ScratchEnv&) {
    fs::resize_file(path, 10);  // "#!/bin/sh\n"
}
void RemoveIt(const std::string& path, const std::string&, const ScratchEnv&) {
    fs::remove(path);
}
void LinkElsewhere(const std::string& path, const std::string& marker, const ScratchEnv& env) {
    WriteFile(env.Path("elsewhere.sh"), Program("elsewhere", marker));
    fs::permissions(env.Path("elsewhere.sh"), fs::perms::owner_all);
    fs::remove(path);
    fs::create_symlink(env.Path("elsewhere.sh"), path);
}
void MoveAwayAndBack(const std::string& path, const std::string&, const ScratchEnv& env) {
    // The same bytes under the same name, but a copy: another file than the one asked about.
    fs::copy_file(path, env.Path("copy"));
    fs::remove(path);
    fs::copy_file(env.Path("copy"), path);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedWhileAsked,
    testing::Values(WhileAsked{"Unchanged", LeaveIt, true},
                    WhileAsked{"OnlyItsModeChanged", MakeItExecutable, true},
                    WhileAsked{"ReplacedByRename", RenameAnotherOverIt, false},
                    WhileAsked{"AppendedTo", AppendToIt, false},
                    WhileAsked{"RewrittenInPlaceToTheSameSize", RewriteItInPlace, false},
                    WhileAsked{"Cut", CutIt, false}, WhileAsked{"Removed", RemoveIt, false},
                    WhileAsked{"ReplacedByALink", LinkElsewhere, false},
                    WhileAsked{"ReplacedByACopy", MoveAwayAndBack, false}),
    [](const auto& info) { return std::string(info.param.name); });

// What no question is asked about: the check refuses it at once.
TEST_F(DownloadCheck, RefusesWithoutAQuestion) {
    const std::string temp = env.TempDir();
    WriteScript(env.Path("elsewhere.sh"), "echo ran > '" + Marker() + "'\n");
    fs::create_symlink(env.Path("elsewhere.sh"), temp + "link.sh");
    MakeDirs(temp + "folder");
    WriteScript(temp + "folder/inner.sh", "echo ran > '" + Marker() + "'\n");
    ASSERT_EQ(mkfifo((temp + "fifo").c_str(), 0700), 0);  // opening it must not wait for a writer
    for (const char* name : {"\xff.sh", "\xc0\xae.sh", "set\x1bup.sh", "set\nup.sh"}) {
        WriteScript(temp + name, "echo ran > '" + Marker() + "'\n");
    }
    BoxAnswerer boxes;
    boxes.ThenClick(QMessageBox::Yes);
    for (const std::string& path :
         {temp + "link.sh", temp + "folder", temp + "folder/inner.sh", temp + "fifo",
          temp + "missing.sh", temp + "\xff.sh", temp + "\xc0\xae.sh", temp + "set\x1bup.sh",
          temp + "set\nup.sh", temp + ".", temp + "..", temp, env.Path("elsewhere.sh")}) {
        EXPECT_FALSE(RunDownloadedProgram(path.c_str())) << testing::PrintToString(path);
    }
    EXPECT_FALSE(RunDownloadedProgram(nullptr));
    EXPECT_TRUE(boxes.seen.empty());
    EXPECT_FALSE(FileExists(Marker()));
}

TEST_F(DownloadCheck, NoStartsNothingAndTheQuestionNamesTheOrigin) {
    WriteFile(Installer(), Program("checked", Marker()));
    SetOriginUrl(Installer().c_str(), "http://127.0.0.1:1/files/setup.sh");
    const bool marked = !GetOriginUrl(Installer().c_str()).empty();
    BoxAnswerer boxes;
    boxes.ThenClick(QMessageBox::No);
    EXPECT_FALSE(RunDownloadedProgram(Installer().c_str()));
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].defaultButton, "&No");
    EXPECT_EQ(boxes.seen[0].owner, nullptr);
    EXPECT_TRUE(boxes.seen[0].text.contains(marked ? "from http://127.0.0.1:1/files/setup.sh."
                                                   : "from the Internet."));
    EXPECT_FALSE(FileExists(Marker()));
    EXPECT_EQ(fs::status(Installer()).permissions() & fs::perms::owner_exec, fs::perms::none);
}

}  // namespace
