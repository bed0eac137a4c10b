#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "catalogue/game_list.h"
#include "coordinator/run_state.h"
#include "res/resource.h"
#include "system/messages.h"
#include "system/module.h"
#include "system/xattr.h"
#include "tests/support/box_helper.h"
#include "tests/support/scratch.h"
#include "ui/install_notice.h"
#include "ui/install_prompt.h"
#include "ui/security_warning.h"
#include "windowing/app.h"
#include "windowing/dialog.h"
#include "windowing/message_map.h"
#include "windowing/resources.h"
#include "windowing/win_types.h"

namespace fs = std::filesystem;

namespace {

const char* const kReminder =
    "Remember, this program will continue to run,\ngetting all of our games while you play!";

class TestApp : public CWinApp {
  public:
    void WinHelp(DWORD data, UINT) override { helpTopics.push_back(data); }
    std::vector<DWORD> helpTopics;
};

// Stands in for the main window: template 102, recording what is posted to it.
class TestOwner : public CDialog {
  public:
    TestOwner() : CDialog(IDD_DOWNLOADER_DIALOG) {}
    std::vector<std::pair<WPARAM, LPARAM>> results;
    int pings = 0;

  protected:
    LRESULT OnInstallResult(WPARAM wParam, LPARAM lParam) {
        results.emplace_back(wParam, lParam);
        return 0;
    }
    LRESULT OnPing(WPARAM, LPARAM) {
        ++pings;
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TestOwner, CDialog)
ON_MESSAGE(WM_INSTALL_RESULT, OnInstallResult)
ON_MESSAGE(WM_USER + 1, OnPing)
END_MESSAGE_MAP()

using Result = std::pair<WPARAM, LPARAM>;

class InstallPrompt : public ::testing::Test {
  protected:
    void SetUp() override {
        app.m_pMainWnd = &owner;
        ASSERT_TRUE(owner.Create(IDD_DOWNLOADER_DIALOG));
        run.allDone = true;
        for (int i : {3, 4}) {
            GameRecord& record = g_gameList[i];
            std::snprintf(record.name, sizeof record.name, "Game %d", i);
            std::snprintf(record.installerFile, sizeof record.installerFile, "setup%d.sh", i);
            record.state = Ready;
        }
    }
    void TearDown() override { prompts.clear(); }

    // The main window's way of opening a prompt.
    CInstallPromptDlg* Open(int index) {
        prompts.push_back(std::make_unique<CInstallPromptDlg>(&owner, run));
        CInstallPromptDlg* prompt = prompts.back().get();
        prompt->SetRecordIndex(index);
        prompt->Create(IDD_INSTALL_PROMPT);
        prompt->ShowWindow(SW_SHOWNORMAL);
        prompt->AddTitleLine(g_gameList[index].name);
        return prompt;
    }

    static QPushButton* Button(CWnd* dialog, int id) {
        return qobject_cast<QPushButton*>(dialog->GetDlgItem(id)->GetWidget());
    }

    std::string Installer(int index) { return env.TempDir() + g_gameList[index].installerFile; }
    std::string Marker(int index) { return env.Path("ran-" + std::to_string(index)); }
    // A real program: a shell script that leaves a marker file.
    void WriteInstaller(int index) {
        WriteFile(Installer(index), "#!/bin/sh\necho ran > '" + Marker(index) + "'\n");
    }

    ScratchEnv env;
    RunState run;  // what the coordinator would tell the prompts
    TestApp app;
    TestOwner owner;
    std::vector<std::unique_ptr<CInstallPromptDlg>> prompts;
};

TEST_F(InstallPrompt, OpensHiddenUntilShownWithTheTitleLineAndFocusOnInstallNow) {
    auto prompt = std::make_unique<CInstallPromptDlg>(&owner, run);
    prompt->SetRecordIndex(4);
    EXPECT_EQ(prompt->recordIndex, 4);
    ASSERT_TRUE(prompt->Create(IDD_INSTALL_PROMPT));
    EXPECT_FALSE(prompt->IsWindowVisible());
    EXPECT_EQ(prompt->GetOwner(), &owner);
    EXPECT_EQ(prompt->GetWidget()->parentWidget(), owner.GetWidget());
    prompt->ShowWindow(SW_SHOWNORMAL);
    prompt->AddTitleLine("Tolvix");
    EXPECT_TRUE(prompt->IsWindowVisible());
    EXPECT_EQ(prompt->m_list.GetCount(), 1);
    EXPECT_EQ(prompt->m_list.GetText(0), "Tolvix");
    EXPECT_EQ(prompt->GetWidget()->focusWidget(), Button(prompt.get(), IDC_INSTALL_NOW));
}

// A prompt opens for every installer, and each image its window offers is converted and sent to
// the window system: it offers the title bar's sizes, not every size of its owner's icon.
TEST_F(InstallPrompt, OffersTheSmallImagesOfTheIconNotEverySizeItsOwnerHas) {
    auto sizes = [](CWnd& window) {
        std::set<int> widths;
        for (const QSize& size : window.GetWidget()->windowIcon().availableSizes()) {
            widths.insert(size.width());
        }
        return widths;
    };
    HICON icon = LoadIconA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(IDR_MAINFRAME));
    ASSERT_NE(icon, nullptr);
    owner.SetIcon(icon, TRUE);
    owner.SetIcon(icon, FALSE);
    CInstallPromptDlg* prompt = Open(3);
    EXPECT_EQ(sizes(owner), (std::set<int>{16, 32, 48, 64, 128, 256}));
    EXPECT_EQ(sizes(*prompt), (std::set<int>{16, 32, 48}));
}

TEST_F(InstallPrompt, InstallNowWhileTransfersRemainRemindsThenAsksThenRunsThenReports) {
    run.allDone = false;
    CInstallPromptDlg* prompt = Open(3);
    CInstallPromptDlg* other = Open(4);
    WriteInstaller(3);

    BoxAnswerer boxes;
    boxes
        .Then([&](QMessageBox* box) {
            // Modal to the prompt only: the owner and the other prompt go on working.
            EXPECT_FALSE(prompt->IsWindowEnabled());
            EXPECT_FALSE(Button(prompt, IDC_INSTALL_NOW)->isEnabled());
            EXPECT_TRUE(owner.IsWindowEnabled());
            EXPECT_TRUE(owner.GetDlgItem(1011)->GetWidget()->isEnabled());
            EXPECT_TRUE(other->IsWindowEnabled());
            EXPECT_TRUE(Button(other, IDC_SKIP_INSTALL)->isEnabled());
            PostMessageA(owner.GetSafeHwnd(), WM_USER + 1, 0, 0);
            EXPECT_TRUE(PumpUntil([&] { return owner.pings == 1; }));
            EXPECT_TRUE(owner.results.empty());
            BoxAnswerer::Click(box, QMessageBox::Ok);
        })
        .Then([&](QMessageBox* box) {
            // Nothing is reported while the question is open: only a start counts.
            PumpFor(100);
            EXPECT_TRUE(owner.results.empty());
            EXPECT_FALSE(FileExists(Marker(3)));
            BoxAnswerer::Click(box, QMessageBox::Yes);
        });
    QTest::mouseClick(Button(prompt, IDC_INSTALL_NOW), Qt::LeftButton);

    ASSERT_EQ(boxes.seen.size(), 2u);
    EXPECT_EQ(boxes.seen[0].text.toStdString(), kReminder);
    EXPECT_EQ(boxes.seen[0].caption.toStdString(), AfxGetAppName());
    EXPECT_EQ(boxes.seen[0].icon, QMessageBox::NoIcon);
    EXPECT_EQ(boxes.seen[0].owner, prompt->GetWidget() ? prompt->GetWidget() : boxes.seen[0].owner);
    EXPECT_EQ(boxes.seen[1].caption.toStdString(), "Security Warning");
    EXPECT_TRUE(boxes.seen[1].text.contains("setup3.sh"));
    EXPECT_TRUE(boxes.seen[1].text.contains("the Internet"));
    EXPECT_TRUE(boxes.seen[1].text.endsWith("Do you want to run this file?"));
    EXPECT_EQ(boxes.seen[1].owner, owner.GetWidget());
    EXPECT_EQ(boxes.seen[1].defaultButton, "&No");

    EXPECT_TRUE(PumpUntil([&] { return FileExists(Marker(3)); }));
    EXPECT_EQ(prompt->GetSafeHwnd(), nullptr);  // its window is gone
    EXPECT_TRUE(other->IsWindowVisible());
    EXPECT_TRUE(PumpUntil([&] { return !owner.results.empty(); }));
    EXPECT_EQ(owner.results, (std::vector<Result>{{1, 3}}));
}

TEST_F(InstallPrompt, QuestionNamesWhereTheFileCameFrom) {
    WriteInstaller(3);
    SetOriginUrl(Installer(3).c_str(), "http://127.0.0.1:1/games/setup3.sh");
    if (GetOriginUrl(Installer(3).c_str()).empty()) {
        GTEST_SKIP() << "no extended attributes on the scratch filesystem";
    }
    CInstallPromptDlg* prompt = Open(3);
    BoxAnswerer boxes;
    boxes.ThenClick(QMessageBox::No);
    QTest::mouseClick(Button(prompt, IDC_INSTALL_NOW), Qt::LeftButton);
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_TRUE(boxes.seen[0].text.contains("http://127.0.0.1:1/games/setup3.sh"));
}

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

TEST_F(InstallPrompt, SkipInstallReportsZeroAndHides) {
    CInstallPromptDlg* prompt = Open(3);
    QTest::mouseClick(Button(prompt, IDC_SKIP_INSTALL), Qt::LeftButton);
    EXPECT_FALSE(prompt->IsWindowVisible());
    EXPECT_NE(prompt->GetSafeHwnd(), nullptr);  // hidden, not destroyed
    EXPECT_TRUE(PumpUntil([&] { return !owner.results.empty(); }));
    EXPECT_EQ(owner.results, (std::vector<Result>{{0, 0}}));
}

TEST_F(InstallPrompt, EscCloseBoxAndEnterOffTheButtonsHideWithoutNotice) {
    CInstallPromptDlg* esc = Open(3);
    QTest::keyClick(esc->GetWidget()->focusWidget(), Qt::Key_Escape);
    CInstallPromptDlg* closed = Open(3);
    closed->GetWidget()->close();
    CInstallPromptDlg* enterOnList = Open(3);
    QWidget* list = enterOnList->GetDlgItem(1002)->GetWidget();
    QTest::mouseClick(qobject_cast<QListWidget*>(list)->viewport(), Qt::LeftButton);
    ASSERT_EQ(enterOnList->GetWidget()->focusWidget(), list);
    QTest::keyClick(list, Qt::Key_Return);
    PumpFor(100);
    for (CInstallPromptDlg* prompt : {esc, closed, enterOnList}) {
        EXPECT_FALSE(prompt->IsWindowVisible());
        EXPECT_NE(prompt->GetSafeHwnd(), nullptr);
    }
    EXPECT_TRUE(owner.results.empty());
}

TEST_F(InstallPrompt, EnterRightAfterOpeningIsInstallNow) {
    WriteInstaller(3);
    CInstallPromptDlg* prompt = Open(3);
    BoxAnswerer boxes;
    boxes.ThenClick(QMessageBox::Yes);
    QTest::keyClick(prompt->GetWidget()->focusWidget(), Qt::Key_Return);
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].caption.toStdString(), "Security Warning");
    EXPECT_TRUE(PumpUntil([&] { return FileExists(Marker(3)); }));
    EXPECT_TRUE(PumpUntil([&] { return !owner.results.empty(); }));
    EXPECT_EQ(owner.results, (std::vector<Result>{{1, 3}}));
}

TEST_F(InstallPrompt, TwoPromptsForOneRecordActOnTheirOwn) {
    WriteInstaller(3);
    CInstallPromptDlg* first = Open(3);
    CInstallPromptDlg* second = Open(3);
    BoxAnswerer boxes;
    boxes.ThenClick(QMessageBox::No).ThenClick(QMessageBox::Yes);
    QTest::mouseClick(Button(first, IDC_INSTALL_NOW), Qt::LeftButton);
    EXPECT_EQ(first->GetSafeHwnd(), nullptr);
    EXPECT_TRUE(second->IsWindowVisible());
    QTest::mouseClick(Button(second, IDC_INSTALL_NOW), Qt::LeftButton);
    EXPECT_EQ(boxes.seen.size(), 2u);
    EXPECT_TRUE(PumpUntil([&] { return FileExists(Marker(3)); }));
    EXPECT_TRUE(PumpUntil([&] { return !owner.results.empty(); }));
    EXPECT_EQ(owner.results, (std::vector<Result>{{1, 3}}));  // the one that started
}

TEST_F(InstallPrompt, F1AsksHelpOnThePromptsTopic) {
    CInstallPromptDlg* prompt = Open(3);
    QTest::keyClick(prompt->GetWidget()->focusWidget(), Qt::Key_F1);
    EXPECT_EQ(app.helpTopics, (std::vector<DWORD>{0x20000 + 131}));
    EXPECT_TRUE(prompt->IsWindowVisible());
}

TEST_F(InstallPrompt, PromptsGoWithTheOwnersWindow) {
    CInstallPromptDlg* shown = Open(3);
    CInstallPromptDlg* hidden = Open(4);
    hidden->ShowWindow(SW_HIDE);
    HWND handle = shown->GetSafeHwnd();
    owner.DestroyWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(shown->GetWidget(), nullptr);
    EXPECT_EQ(hidden->GetWidget(), nullptr);
    EXPECT_FALSE(PostMessageA(handle, WM_USER, 0, 0));
}

}  // namespace
