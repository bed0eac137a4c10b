// The Security Warning before a downloaded program starts: what the check refuses, what it asks,
// and that what starts is what was asked about.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QMessageBox>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "catalogue/stored_files.h"
#include "system/private_dir.h"
#include "system/sha256.h"
#include "system/xattr.h"
#include "tests/support/box_helper.h"
#include "tests/support/scratch.h"
#include "tests/support/test_keys.h"
#include "tests/support/test_signer.h"
#include "ui/security_warning.h"
#include "windowing/app.h"

namespace fs = std::filesystem;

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
    // Only its mode changes, but that moves its change time like any rewrite.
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
void RewriteItAndRestoreItsTime(const std::string& path, const std::string& marker,
                                const ScratchEnv& env) {
    const fs::file_time_type before = fs::last_write_time(path);
    RewriteItInPlace(path, marker, env);
    fs::last_write_time(path, before);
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
                    WhileAsked{"OnlyItsModeChanged", MakeItExecutable, false},
                    WhileAsked{"ReplacedByRename", RenameAnotherOverIt, false},
                    WhileAsked{"AppendedTo", AppendToIt, false},
                    WhileAsked{"RewrittenInPlaceToTheSameSize", RewriteItInPlace, false},
                    WhileAsked{"RewrittenWithItsTimeRestored", RewriteItAndRestoreItsTime, false},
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

// The check builds its paths under the program's one limit: where the longest stored name no
// longer fits in the private directory, the check accepts nothing there either.
TEST_F(DownloadCheck, UnderATmpdirTooDeepForTheLongestNameNothingIsAsked) {
    const std::string suffix = "/Plumwick-" + std::to_string(geteuid()) + "/";
    const std::size_t length = kMaxPrivatePathLength - kMaxStoredNameLength - suffix.size() + 1;
    std::string tmpdir = env.Path("deep");
    while (tmpdir.size() < length) {
        tmpdir += "/" + std::string(std::min<std::size_t>(200, length - tmpdir.size() - 1), 'd');
    }
    MakeDirs(tmpdir + suffix);
    fs::permissions(tmpdir + suffix, fs::perms::owner_all);
    setenv("TMPDIR", tmpdir.c_str(), 1);
    const std::string installer = tmpdir + suffix + "setup.sh";
    WriteFile(installer, Program("checked", Marker()));
    BoxAnswerer boxes;
    boxes.ThenClick(QMessageBox::Yes);
    EXPECT_FALSE(RunDownloadedProgram(installer.c_str()));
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

std::string Sha256Of(const std::string& bytes) {
    CSha256 hash;
    hash.Add(bytes.data(), bytes.size());
    return hash.FinishHex();
}

// With a key pinned, what the question may say depends on the file's bytes, read through the
// descriptor that would start.
TEST_F(DownloadCheck, WithAKeyPinnedOnlyAFileMatchingTheSignedListIsOffered) {
    PinListKeysForTest({CTestSigner().PublicKeyLine()});
    const std::string program = Program("checked", Marker());
    WriteFile(Installer(), program);
    BoxAnswerer boxes;
    boxes.ThenClick(QMessageBox::Yes);
    EXPECT_FALSE(RunDownloadedProgram(Installer().c_str(), std::string(64, '0').c_str()));
    EXPECT_FALSE(RunDownloadedProgram(Installer().c_str(), ""));
    EXPECT_TRUE(boxes.seen.empty());
    EXPECT_TRUE(RunDownloadedProgram(Installer().c_str(), Sha256Of(program).c_str()));
    PinListKeysForTest({});
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_TRUE(boxes.seen[0].text.contains(
        ".\nIts contents match the game list signed by Korvane Games.\n\nDo you want to run this "
        "file?"))
        << boxes.seen[0].text.toStdString();
    EXPECT_TRUE(WaitForFile(Marker()));
    EXPECT_EQ(ReadFile(Marker()), "checked\n");
}

TEST_F(DownloadCheck, WithoutAKeyAHashVouchesForNothing) {
    const std::string program = Program("checked", Marker());
    WriteFile(Installer(), program);
    BoxAnswerer boxes;
    boxes.ThenClick(QMessageBox::No);
    EXPECT_FALSE(RunDownloadedProgram(Installer().c_str(), Sha256Of(program).c_str()));
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_TRUE(boxes.seen[0].text.contains("Its publisher cannot be verified."));
}

}  // namespace
