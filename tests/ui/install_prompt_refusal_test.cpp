// What makes "Install Now" start nothing: No in the question, whatever is not a regular file under
// the installer's name, a file replaced while asked about, and a name that is no text.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <memory>
#include <string>

#include "catalogue/game_list.h"
#include "catalogue/stored_files.h"
#include "res/resource.h"
#include "system/module.h"
#include "tests/support/box_helper.h"
#include "tests/support/scratch.h"
#include "tests/ui/install_prompt_fixture.h"
#include "ui/install_prompt.h"
#include "ui/security_warning.h"
#include "windowing/win_types.h"

namespace fs = std::filesystem;

namespace {

// What lies under the installer's name in the temporary directory, whether it is asked about,
// and what the box after it says (nullptr: no box, as after No).
struct Refusal {
    const char* name;
    void (*plant)(const std::string& path, const std::string& marker, const ScratchEnv& env);
    bool asked;
    const char* reason;
};

class InstallerRunsNothing : public InstallPrompt, public ::testing::WithParamInterface<Refusal> {};

TEST_P(InstallerRunsNothing, TheRecordStaysReadyAndABoxSaysWhy) {
    const Refusal& refusal = GetParam();
    refusal.plant(Installer(3), Marker(3), env);
    CInstallPromptDlg* prompt = Open(3);
    BoxAnswerer boxes;
    const BoxAnswerer::Answer answer = [&](QMessageBox* box) {
        // The question (never on a FIFO): Yes for a text file, which cannot start, else No.
        const bool question = box->windowTitle() == "Security Warning";
        BoxAnswerer::Click(box, !question                                    ? QMessageBox::Ok
                                : ReadFile(Installer(3)).rfind("#!", 0) == 0 ? QMessageBox::No
                                                                             : QMessageBox::Yes);
    };
    boxes.Then(answer).Then(answer);
    QTest::mouseClick(Button(prompt, IDC_INSTALL_NOW), Qt::LeftButton);
    PumpFor(300);
    const std::size_t expected = (refusal.asked ? 1u : 0u) + (refusal.reason != nullptr ? 1u : 0u);
    ASSERT_EQ(boxes.seen.size(), expected);
    if (refusal.asked) {
        EXPECT_EQ(boxes.seen[0].caption.toStdString(), "Security Warning");
    }
    if (refusal.reason != nullptr) {
        const SeenBox& why = boxes.seen.back();
        EXPECT_EQ(why.caption.toStdString(), AfxGetAppName());
        EXPECT_EQ(why.owner, owner.GetWidget());
        EXPECT_TRUE(why.text.startsWith("The installer \"\u2068setup3.sh\u2069\" was not started."))
            << why.text.toStdString();
        EXPECT_TRUE(why.text.contains(refusal.reason)) << why.text.toStdString();
    }
    EXPECT_FALSE(FileExists(Marker(3)));
    EXPECT_TRUE(owner.results.empty()) << "only a program that started counts as launched";
    EXPECT_EQ(prompt->GetSafeHwnd(), nullptr);
}

void PlantProgram(const std::string& path, const std::string& marker, const ScratchEnv&) {
    WriteFile(path, "#!/bin/sh\necho ran > '" + marker + "'\n");
}
void PlantSymlink(const std::string& path, const std::string& marker, const ScratchEnv& env) {
    WriteFile(env.Path("elsewhere.sh"), "#!/bin/sh\necho ran > '" + marker + "'\n");
    std::filesystem::permissions(env.Path("elsewhere.sh"), std::filesystem::perms::owner_all);
    std::filesystem::create_symlink(env.Path("elsewhere.sh"), path);
}
void PlantDirectory(const std::string& path, const std::string&, const ScratchEnv&) {
    MakeDirs(path);
}
void PlantNothing(const std::string&, const std::string&, const ScratchEnv&) {}
void PlantFifo(const std::string& path, const std::string&, const ScratchEnv&) {
    ASSERT_EQ(mkfifo(path.c_str(), 0700), 0);  // opening it to read must not wait for a writer
}
void PlantText(const std::string& path, const std::string&, const ScratchEnv&) {
    WriteFile(path, "this is no program\n");
}

constexpr const char* kNotRegular = "It is not a regular file in this program's download folder.";

INSTANTIATE_TEST_SUITE_P(
    Installers, InstallerRunsNothing,
    ::testing::Values(Refusal{"NoInTheQuestion", PlantProgram, true, nullptr},
                      Refusal{"SymlinkPlanted", PlantSymlink, false, kNotRegular},
                      Refusal{"Directory", PlantDirectory, false, kNotRegular},
                      Refusal{"MissingFile", PlantNothing, false, "The file is no longer there."},
                      Refusal{"Fifo", PlantFifo, false, kNotRegular},
                      Refusal{"TextFileAfterYes", PlantText, true,
                              "It could not be started as a program."}),
    [](const auto& info) { return std::string(info.param.name); });

// A program that writes who it is, so the test sees which file ran.
std::string Program(const std::string& who, const std::string& marker) {
    return "#!/bin/sh\necho " + who + " >> '" + marker + "'\n";
}

void RenameAnotherOverIt(const std::string& path, const std::string& marker) {
    WriteFile(path + ".new", Program("replacement", marker));
    fs::permissions(path + ".new", fs::perms::owner_all);
    fs::rename(path + ".new", path);
}

TEST_F(InstallPrompt, ReplacedWhileAskedStartsNothingAndSaysSo) {
    WriteFile(Installer(3), Program("checked", Marker(3)));
    CInstallPromptDlg* prompt = Open(3);
    BoxAnswerer boxes;
    boxes
        .Then([&](QMessageBox* box) {
            RenameAnotherOverIt(Installer(3), Marker(3));
            BoxAnswerer::Click(box, QMessageBox::Yes);
        })
        .ThenClick(QMessageBox::Ok);
    QTest::mouseClick(Button(prompt, IDC_INSTALL_NOW), Qt::LeftButton);
    ASSERT_EQ(boxes.seen.size(), 2u);
    EXPECT_TRUE(boxes.seen[1].text.contains("The file was changed after it was checked."));
    EXPECT_EQ(prompt->GetSafeHwnd(), nullptr);
    PumpFor(300);
    EXPECT_TRUE(owner.results.empty());
    EXPECT_FALSE(FileExists(Marker(3))) << ReadFile(Marker(3));
}

TEST_F(InstallPrompt, ANameThatIsNoTextNeverReachesTheStart) {
    // The list reader skips the line, so no record gets such a name.
    WriteFile(env.TempDir() + kListFileName, "Moon,u1,1,\xff.sh,Moon\nTide,u2,1,tide.sh,Tide\n");
    auto loaded = std::make_unique<CGameList>();
    loaded->LoadListFile();
    EXPECT_STREQ((*loaded)[0].installerFile, "tide.sh");
    EXPECT_EQ((*loaded)[1].state, Empty);

    // And were one to reach the check, neither that file nor the one a lossy conversion of its
    // name would give is asked about or started.
    std::snprintf(g_gameList[3].installerFile, sizeof g_gameList[3].installerFile, "\xff.sh");
    WriteFile(Installer(3), Program("raw", Marker(3)));
    WriteFile(env.TempDir() + "\xef\xbf\xbd.sh", Program("converted", Marker(3)));
    for (const std::string& file : {Installer(3), env.TempDir() + "\xef\xbf\xbd.sh"}) {
        fs::permissions(file, fs::perms::owner_all);
    }
    CInstallPromptDlg* prompt = Open(3);
    BoxAnswerer boxes;
    boxes.ThenClick(QMessageBox::Ok);
    QTest::mouseClick(Button(prompt, IDC_INSTALL_NOW), Qt::LeftButton);
    ASSERT_EQ(boxes.seen.size(), 1u);  // no question, only why nothing started
    EXPECT_TRUE(boxes.seen[0].text.contains(kNotRegular));
    EXPECT_FALSE(RunDownloadedProgram(Installer(3).c_str()));
    PumpFor(100);
    EXPECT_TRUE(owner.results.empty());
    PumpFor(300);
    EXPECT_FALSE(FileExists(Marker(3))) << ReadFile(Marker(3));
}

}  // namespace
