// The main window as the user meets it: real widgets on the offscreen platform driven with QtTest
// input, and a loopback catalogue server reached through the proxy variable, since the list host
// is compiled in. The window runs modally; each test's checks run inside it.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "catalogue/game_list.h"
#include "catalogue/stored_files.h"
#include "res/resource.h"
#include "system/module.h"
#include "system/private_dir.h"
#include "system/session_end.h"
#include "system/thread.h"
#include "tests/support/box_helper.h"
#include "tests/support/catalogue_server.h"
#include "tests/support/headless_run.h"
#include "tests/support/loopback_server.h"
#include "tests/support/scratch.h"
#include "ui/about_dlg.h"
#include "ui/downloader_dlg.h"
#include "ui/install_prompt.h"
#include "windowing/app.h"
#include "windowing/controls.h"
#include "windowing/dialog.h"
#include "windowing/menu.h"
#include "windowing/resources.h"
#include "windowing/win_types.h"
#include "windowing/window.h"

namespace {

const char* const kQuestion = "Are you sure you want to exit?\nNot all downloads are complete.";

const std::vector<std::string> kInstructionLines = {
    "Downloading list. Please wait.",
    "If this does not continue, your system",
    "or firewall may not be configured to",
    "allow this software to download files.",
};

// A failed list: only the first line changes; the other three still say what to check.
const std::vector<std::string> kListNotDownloaded = {
    "The game list could not be downloaded.",
    "If this does not continue, your system",
    "or firewall may not be configured to",
    "allow this software to download files.",
};

// What a message box offered, beyond what BoxAnswerer notes.
struct Buttons {
    int count = 0;
    bool ok = false;
    bool yes = false;
    bool no = false;
};

Buttons ButtonsOf(QMessageBox* box) {
    return {static_cast<int>(box->buttons().size()), box->button(QMessageBox::Ok) != nullptr,
            box->button(QMessageBox::Yes) != nullptr, box->button(QMessageBox::No) != nullptr};
}

class MainWindow : public ::testing::Test {
  protected:
    // DoModal's result when the body left the window open or hung.
    static constexpr intptr_t kLeftOpen = -100;

    void SetUp() override {
        ResetRunState();
        app.m_pMainWnd = &dialog;
    }
    void TearDown() override {
        // A window that ended at once leaves its worker running: it finishes (its notices are
        // lost) before the scratch folder goes.
        loop().Release();
        EXPECT_TRUE(PumpUntil([] { return CWinThread::RunningThreads() == 0; }, 20000));
        app.m_pMainWnd = nullptr;
    }

    LoopbackServer& loop() { return catalogue.loop; }
    bool AllDone() const { return dialog.GetRunState().allDone; }

    // Runs the window modally; `body` runs inside it once it is shown. A window the body left
    // open ends with kLeftOpen, and a body that does not return in time is cut off.
    intptr_t RunModal(const std::function<void()>& body) {
        QObject context;
        // From a timer, not a posted call: under the glib dispatcher, loops nested inside the
        // dispatch of posted events miss events posted just before that dispatch began.
        QTimer::singleShot(1, &context, [&] {
            body();
            if (dialog.IsWindowVisible()) {
                dialog.EndDialog(kLeftOpen);
            }
        });
        QTimer::singleShot(45000, &context, [&] {
            ADD_FAILURE() << "the window was still running at the time limit";
            CloseOtherWindows();
            dialog.EndDialog(kLeftOpen);
        });
        return dialog.DoModal();
    }

    void CloseOtherWindows() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget);
                box != nullptr && box->isVisible()) {
                box->reject();
            } else if (auto* other = dynamic_cast<CDialog*>(CWnd::FromWidget(widget));
                       other != nullptr && other != &dialog && other->IsModal()) {
                other->EndDialog(IDCANCEL);
            }
        }
    }

    QListWidget* List() { return qobject_cast<QListWidget*>(dialog.m_list.GetWidget()); }
    QProgressBar* Bar() { return qobject_cast<QProgressBar*>(dialog.m_progress.GetWidget()); }
    QPushButton* ExitNow() {
        return qobject_cast<QPushButton*>(dialog.GetDlgItem(IDC_EXIT_NOW)->GetWidget());
    }
    std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        for (int i = 0; i < List()->count(); ++i) {
            lines.push_back(List()->item(i)->text().toStdString());
        }
        return lines;
    }
    // The user's click on a line, scrolled into view first.
    void ClickLine(int row) {
        QListWidget* list = List();
        list->scrollToItem(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(row)).center());
    }
    // The prompts this window has opened, shown or hidden, oldest first.
    std::vector<CInstallPromptDlg*> Prompts() {
        std::vector<CInstallPromptDlg*> prompts;
        for (QWidget* child :
             dialog.GetWidget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (auto* prompt = dynamic_cast<CInstallPromptDlg*>(CWnd::FromWidget(child))) {
                prompts.push_back(prompt);
            }
        }
        return prompts;
    }
    static void SetRecord(int index, const char* name, std::int32_t state) {
        GameRecord& record = g_gameList[index];
        std::snprintf(record.name, sizeof record.name, "%s", name);
        std::snprintf(record.installerFile, sizeof record.installerFile, "game%d.sh", index);
        std::snprintf(record.displayText, sizeof record.displayText, "stale text");
        record.state = state;
    }
    static std::vector<std::int32_t> States() {
        std::vector<std::int32_t> states;
        for (const GameRecord& record : g_gameList.records) {
            states.push_back(record.state);
        }
        return states;
    }
    std::string Temp(const std::string& file) const { return env.TempDir() + file; }

    // A run whose second installer is still arriving: moon.sh is in, tide.sh is held.
    void ServeRunWithHeldSecond() {
        catalogue.ServeGames({{"Moon Garden", "moon.sh", 1},
                              {"Tide Pool", "tide.sh", 8},
                              {"Star Ace", "star.sh", 1}});
        catalogue.Hold("tide.sh");
    }
    static bool SecondIsArriving() {
        return PumpUntil([] { return g_gameList[1].state == Downloading; });
    }

    ScratchEnv env;
    CatalogueServer catalogue;
    CWinApp app;
    CDownloaderDlg dialog;
};

TEST_F(MainWindow, InstructionLinesStayUntilTheListArrivesAndClicksOnThemDoNothing) {
    catalogue.HoldList();
    catalogue.ServeGames({{"Moon Garden", "moon.sh", 1}});
    BoxAnswerer boxes;
    boxes.ThenClick(QMessageBox::Ok);  // a box that should not come must not hang the test
    RunModal([&] {
        EXPECT_EQ(Lines(), kInstructionLines);
        EXPECT_EQ(dialog.GetWidget()->focusWidget(), List());
        EXPECT_TRUE(Bar()->isVisible());
        EXPECT_FALSE(dialog.GetRunState().listLoaded);
        EXPECT_FALSE(AllDone());

        ClickLine(2);
        PumpFor(100);
        EXPECT_EQ(dialog.m_list.GetCurSel(), 2);
        EXPECT_EQ(List()->selectedItems(), QList<QListWidgetItem*>{List()->item(2)});
        EXPECT_TRUE(boxes.seen.empty());
        EXPECT_EQ(Lines(), kInstructionLines);

        // The list arrives: its records replace the instructions.
        loop().Release();
        ASSERT_TRUE(PumpUntil([&] { return AllDone(); }));
        EXPECT_EQ(Lines(), std::vector<std::string>{
                               "Moon Garden -  Installer downloaded, ready and waiting!"});
        QTest::keyClick(List(), Qt::Key_Escape);
    });
    EXPECT_TRUE(boxes.seen.empty());
}

TEST_F(MainWindow, AFailedListSaysSoAndARefusedOneSaysWhyWhileClicksDoNothing) {
    catalogue.SetList("gone", 404);
    BoxAnswerer boxes;
    boxes.ThenClick(QMessageBox::Yes);  // a box that should not come must not hang the test
    intptr_t result = RunModal([&] {
        ASSERT_TRUE(PumpUntil([&] { return AllDone(); }));
        EXPECT_EQ(dialog.GetRunState().listProblem, ListProblem::NotDownloaded);
        EXPECT_EQ(Lines(), kListNotDownloaded);
        ClickLine(0);
        PumpFor(100);
        EXPECT_TRUE(boxes.seen.empty());

        // The refusals the list's check can give, each in two lines.
        const std::pair<ListProblem, const char*> refusals[] = {
            {ListProblem::NotSigned, "it is not signed by Korvane Games."},
            {ListProblem::SignatureMismatch, "its signature does not match."},
            {ListProblem::OtherGame, "it was signed for another game."},
            {ListProblem::Expired, "it has expired; check this computer's clock."},
            {ListProblem::Older, "it is older than one used before."},
            {ListProblem::TooLarge, "it is too large."},
        };
        for (const auto& [problem, reason] : refusals) {
            dialog.ShowListProblem(problem);
            EXPECT_EQ(Lines(), (std::vector<std::string>{"The game list was not used:", reason}));
            EXPECT_EQ(dialog.m_list.GetCurSel(), LB_ERR);
        }
        ClickLine(1);
        PumpFor(100);
        EXPECT_TRUE(boxes.seen.empty());
        QTest::mouseClick(ExitNow(), Qt::LeftButton);
    });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(boxes.seen.empty()) << "leaving asked";
}

TEST_F(MainWindow, TheStatusLineCountsTheRunsInstallersWhileOneArrivesAndIsEmptyOtherwise) {
    catalogue.ServeGames({{"Moon Garden", "moon.sh", 64}, {"Tide Pool", "tide.sh", 64}});
    catalogue.Hold("tide.sh");
    BoxAnswerer boxes;
    boxes.ThenClick(QMessageBox::Yes);
    RunModal([&] {
        auto* line = qobject_cast<QLabel*>(dialog.GetDlgItem(IDC_STATUS_LINE)->GetWidget());
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->text(), "") << "nothing arrives before the list";
        ASSERT_TRUE(PumpUntil([] { return g_gameList[1].state == Downloading; }));
        // From its start the line counts it and knows its size from the list; then the first
        // bytes of the held installer arrive.
        ASSERT_TRUE(PumpUntil([&] { return line->text().startsWith("2 of 2 \u00b7 "); }))
            << line->text().toStdString();
        EXPECT_TRUE(line->text().contains(" of 0.1 MB")) << line->text().toStdString();
        EXPECT_TRUE(PumpUntil([&] { return dialog.GetRunState().transfer.bytes > 0; }));
        EXPECT_TRUE(line->text().startsWith("2 of 2 \u00b7 0.0 of 0.1 MB"))
            << line->text().toStdString();
        EXPECT_TRUE(line->isVisible());
        // Beside "Exit Now", inside the window, over nothing else.
        const QRect exitNow = ExitNow()->geometry();
        EXPECT_GT(line->geometry().left(), exitNow.right());
        EXPECT_LE(line->geometry().right(), dialog.GetWidget()->rect().right());
        EXPECT_FALSE(line->geometry().intersects(Bar()->geometry()));

        loop().Release();
        ASSERT_TRUE(PumpUntil([&] { return AllDone(); }));
        EXPECT_EQ(line->text(), "");
        CloseOtherWindows();
        QTest::keyClick(List(), Qt::Key_Escape);
    });
}

TEST_F(MainWindow, ClickOnALineTellsItsStateAndClearsTheSelection) {
    struct Case {
        std::int32_t state;
        const char* message;  // nullptr: no box
    };
    const Case cases[] = {
        {Empty, "Empty"},
        {Present, "Found on system"},
        {Downloading, "Downloading..."},
        {Waiting, "Still waiting to download..."},
        {Launched, "You installed it."},
        {Failed, "Download failed. It will be tried again the next time this program runs."},
        {42, nullptr},  // no state at all
    };
    const int count = static_cast<int>(std::size(cases));
    // The run loads games that are all present and ends at once; the table is set up by hand.
    catalogue.ServePresentGames(count);
    RunModal([&] {
        ASSERT_TRUE(PumpUntil([&] { return AllDone(); }));
        for (int i = 0; i < count; ++i) {
            SetRecord(i, ("Game " + std::to_string(i)).c_str(), Waiting);
        }
        dialog.RefreshList();
        ASSERT_EQ(List()->count(), count);
        // Lines keep showing their records' old texts; only the states behind them change.
        for (int i = 0; i < count; ++i) {
            g_gameList[i].state = cases[i].state;
        }
        const std::vector<std::int32_t> states = States();

        BoxAnswerer boxes;
        for (int i = 0; i < count; ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE("state " + std::to_string(c.state));
            Buttons buttons;
            bool ownerDisabled = false;
            boxes.Then([&](QMessageBox* box) {
                buttons = ButtonsOf(box);
                ownerDisabled = !dialog.IsWindowEnabled();
                box->buttons().first()->click();
            });
            const std::size_t before = boxes.seen.size();
            ClickLine(i);
            PumpFor(50);
            if (c.message != nullptr) {
                ASSERT_EQ(boxes.seen.size(), before + 1);
                const SeenBox& seen = boxes.seen.back();
                EXPECT_EQ(seen.text.toStdString(), c.message);
                EXPECT_EQ(seen.caption.toStdString(), AfxGetAppName());
                EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
                EXPECT_EQ(seen.owner, dialog.GetWidget());
                EXPECT_TRUE(ownerDisabled);
                EXPECT_EQ(buttons.count, 1);
                EXPECT_TRUE(buttons.ok);
            } else {
                EXPECT_EQ(boxes.seen.size(), before);
            }
            EXPECT_EQ(dialog.m_list.GetCurSel(), LB_ERR);
            EXPECT_TRUE(List()->selectedItems().isEmpty());
            EXPECT_TRUE(dialog.IsWindowEnabled());
        }
        EXPECT_EQ(States(), states);
        EXPECT_TRUE(Prompts().empty());
        EXPECT_EQ(CWinThread::RunningThreads(), 0);
        EXPECT_EQ(loop().Seen().size(), 1u);  // the list only
        QTest::keyClick(List(), Qt::Key_Escape);
    });
}

TEST_F(MainWindow, ClickOnAReadyLineOpensItsOnePrompt) {
    catalogue.ServePresentGames(2);
    WriteFile(env.TempDir() + "tidepool.sh", "#!/bin/sh\nexit 0\n");
    BoxAnswerer boxes;
    boxes.ThenClick(QMessageBox::No);
    RunModal([&] {
        ASSERT_TRUE(PumpUntil([&] { return AllDone(); }));
        SetRecord(0, "Moon Garden", Waiting);
        SetRecord(1, "Tide Pool", Ready);
        std::snprintf(g_gameList[1].installerFile, sizeof g_gameList[1].installerFile,
                      "tidepool.sh");
        dialog.RefreshList();

        ClickLine(1);
        std::vector<CInstallPromptDlg*> prompts = Prompts();
        ASSERT_EQ(prompts.size(), 1u);
        EXPECT_TRUE(prompts[0]->IsWindowVisible());
        EXPECT_EQ(prompts[0]->recordIndex, 1);
        EXPECT_EQ(prompts[0]->GetOwner(), &dialog);
        EXPECT_EQ(prompts[0]->m_list.GetCount(), 1);
        EXPECT_EQ(prompts[0]->m_list.GetText(0), "Tide Pool");
        EXPECT_EQ(dialog.m_list.GetCurSel(), LB_ERR);

        // Again while it is shown, and again once "Skip Install" has hidden it: the same one.
        ClickLine(1);
        QTest::mouseClick(prompts[0]->GetDlgItem(IDC_SKIP_INSTALL)->GetWidget(), Qt::LeftButton);
        PumpFor(50);
        ASSERT_FALSE(prompts[0]->IsWindowVisible());
        ClickLine(1);
        ASSERT_EQ(Prompts(), prompts);
        EXPECT_TRUE(prompts[0]->IsWindowVisible());

        // No in the question closes it and the record stays Ready: the next click opens a new
        // one.
        QTest::mouseClick(prompts[0]->GetDlgItem(IDC_INSTALL_NOW)->GetWidget(), Qt::LeftButton);
        EXPECT_EQ(prompts[0]->GetSafeHwnd(), nullptr);
        PumpFor(50);
        EXPECT_EQ(g_gameList[1].state, Ready);
        ClickLine(1);
        std::vector<CInstallPromptDlg*> after;
        for (CInstallPromptDlg* prompt : Prompts()) {
            if (prompt->GetSafeHwnd() != nullptr) {
                after.push_back(prompt);  // the closed one's widget goes only later
            }
        }
        ASSERT_EQ(after.size(), 1u);
        EXPECT_NE(after[0], prompts[0]);
        EXPECT_EQ(after[0]->recordIndex, 1);

        EXPECT_EQ(g_gameList[0].state, Waiting);
        PumpFor(100);
        EXPECT_EQ(CWinThread::RunningThreads(), 0);
        EXPECT_EQ(loop().Seen().size(), 1u);
        QTest::keyClick(List(), Qt::Key_Escape);
    });
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].caption.toStdString(), "Security Warning");
}

// Closes every About box that opens with its OK button, noting how it was shown.
class AboutCloser {
  public:
    explicit AboutCloser(CDownloaderDlg& owner) : m_owner(owner) {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start();
    }

    struct Seen {
        std::string caption;
        bool modal;
        bool ownerDisabled;
        bool ownedByMain;
    };
    std::vector<Seen> seen;

  private:
    void Poll() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* about = dynamic_cast<CAboutDlg*>(CWnd::FromWidget(widget));
            if (about == nullptr || !widget->isVisible() ||
                std::find(m_closing.begin(), m_closing.end(), widget) != m_closing.end()) {
                continue;
            }
            m_closing.emplace_back(widget);
            seen.push_back({widget->windowTitle().toStdString(), about->IsModal(),
                            !m_owner.IsWindowEnabled() &&
                                !m_owner.GetDlgItem(IDC_EXIT_NOW)->GetWidget()->isEnabled(),
                            widget->parentWidget() == m_owner.GetWidget()});
            m_timer.stop();
            QTest::mouseClick(about->GetDlgItem(IDOK)->GetWidget(), Qt::LeftButton);
            m_timer.start();
            return;
        }
    }

    CDownloaderDlg& m_owner;
    QTimer m_timer;
    // Guarded pointers: a new box may reuse the address of one already gone.
    std::vector<QPointer<QWidget>> m_closing;
};

TEST_F(MainWindow, SystemCommandsOfTheAboutRangeOpenTheAboutBox) {
    catalogue.SetList("", 404);
    RunModal([&] {
        ASSERT_TRUE(PumpUntil([&] { return AllDone(); }));
        AboutCloser about(dialog);

        // The entry added to the system menu.
        CMenu* menu = dialog.GetSystemMenu(FALSE);
        ASSERT_NE(menu, nullptr);
        QList<QAction*> actions = menu->GetMenu()->actions();
        ASSERT_GE(actions.size(), 2);
        EXPECT_TRUE(actions[actions.size() - 2]->isSeparator());
        EXPECT_EQ(actions.last()->text(), "&About Tolvix...");
        EXPECT_EQ(actions.last()->data().toULongLong(), IDM_ABOUTBOX);
        actions.last()->trigger();
        ASSERT_EQ(about.seen.size(), 1u);

        for (UINT id = 0x11; id <= 0x1F; ++id) {
            dialog.SendMessage(WM_SYSCOMMAND, id, 0);
            EXPECT_EQ(about.seen.size(), id - 0x10 + 1) << std::hex << id;
        }
        for (const AboutCloser::Seen& seen : about.seen) {
            EXPECT_EQ(seen.caption, "About Plumwick");
            EXPECT_TRUE(seen.modal);
            EXPECT_TRUE(seen.ownerDisabled);
            EXPECT_TRUE(seen.ownedByMain);
        }
        EXPECT_TRUE(dialog.IsWindowEnabled());
        EXPECT_TRUE(ExitNow()->isEnabled());

        const std::size_t opened = about.seen.size();
        for (UINT id : {0x00u, 0x0Fu, 0x20u, 0x2Fu, 0x110u, 0xF010u, SC_MINIMIZE, SC_RESTORE}) {
            dialog.SendMessage(WM_SYSCOMMAND, id, 0);
            PumpFor(30);
            EXPECT_EQ(about.seen.size(), opened) << std::hex << id;
            EXPECT_TRUE(dialog.IsWindowVisible());
        }
        QTest::keyClick(List(), Qt::Key_Escape);
    });
}

struct WayOut {
    const char* name;
    bool viaButton;     // "Exit Now", else the window manager's close request
    intptr_t endsWith;  // DoModal's result
};

void PrintTo(const WayOut& way, std::ostream* out) {
    *out << way.name;
}

class LeavingAsks : public MainWindow, public ::testing::WithParamInterface<WayOut> {
  protected:
    void Leave() {
        if (GetParam().viaButton) {
            QTest::mouseClick(ExitNow(), Qt::LeftButton);
        } else {
            dialog.GetWidget()->close();  // what the close button of the frame sends
        }
    }
};

TEST_P(LeavingAsks, WhileTransfersRemainAndNoKeepsEverythingThenEndsAfterTheCleanUp) {
    ServeRunWithHeldSecond();
    BoxAnswerer boxes;
    Buttons buttons;
    boxes.Then([&](QMessageBox* box) {
        buttons = ButtonsOf(box);
        BoxAnswerer::Click(box, QMessageBox::No);
    });
    intptr_t result = RunModal([&] {
        ASSERT_TRUE(SecondIsArriving());
        Leave();
        ASSERT_EQ(boxes.seen.size(), 1u);
        EXPECT_EQ(boxes.seen[0].text.toStdString(), kQuestion);
        EXPECT_EQ(boxes.seen[0].caption.toStdString(), "Verify");
        EXPECT_EQ(boxes.seen[0].icon, QMessageBox::NoIcon);
        EXPECT_EQ(boxes.seen[0].owner, dialog.GetWidget());
        EXPECT_EQ(boxes.seen[0].defaultButton, "&Yes");
        EXPECT_EQ(buttons.count, 2);
        EXPECT_TRUE(buttons.yes && buttons.no);

        // No: the window, the files, the flags and the running transfer are as they were.
        EXPECT_TRUE(dialog.IsWindowVisible());
        EXPECT_TRUE(dialog.IsWindowEnabled());
        EXPECT_TRUE(dialog.GetRunState().listLoaded);
        EXPECT_FALSE(AllDone());
        EXPECT_FALSE(g_stopRequested);
        EXPECT_TRUE(FileExists(Temp("Plumwick.csv")));
        EXPECT_TRUE(FileExists(Temp("moon.sh")));
        EXPECT_EQ(g_gameList[1].state, Downloading);

        // The run goes on to its end; now the same way out asks nothing and cleans up.
        loop().Release();
        ASSERT_TRUE(PumpUntil([&] { return AllDone(); }));
        ASSERT_TRUE(FileExists(Temp("star.sh")));
        ASSERT_TRUE(FileExists(Temp("tide.sh")));
        Leave();
        EXPECT_EQ(boxes.seen.size(), 1u);
        EXPECT_FALSE(dialog.IsWindowVisible());
        EXPECT_TRUE(g_stopRequested);
        for (const char* file : {"Plumwick.csv", "moon.sh", "tide.sh", "star.sh"}) {
            EXPECT_FALSE(FileExists(Temp(file))) << file;
        }
    });
    EXPECT_EQ(result, GetParam().endsWith);
}

INSTANTIATE_TEST_SUITE_P(Ways, LeavingAsks,
                         ::testing::Values(WayOut{"ExitNow", true, 0},
                                           WayOut{"CloseRequest", false, IDCANCEL}),
                         [](const auto& info) { return std::string(info.param.name); });

struct Key {
    const char* name;
    Qt::Key key;
    intptr_t endsWith;
};

void PrintTo(const Key& key, std::ostream* out) {
    *out << key.name;
}

class KeyEnds : public MainWindow, public ::testing::WithParamInterface<Key> {};

TEST_P(KeyEnds, AtOnceWithoutAQuestionAndLeavesTheFiles) {
    ServeRunWithHeldSecond();
    BoxAnswerer boxes;
    boxes.ThenClick(QMessageBox::No);
    intptr_t result = RunModal([&] {
        ASSERT_TRUE(SecondIsArriving());
        ASSERT_EQ(dialog.GetWidget()->focusWidget(), List());
        QTest::keyClick(List(), GetParam().key);
        EXPECT_FALSE(dialog.IsWindowVisible());
    });
    EXPECT_EQ(result, GetParam().endsWith);
    EXPECT_TRUE(boxes.seen.empty());
    EXPECT_FALSE(g_stopRequested);
    EXPECT_TRUE(FileExists(Temp("Plumwick.csv")));
    EXPECT_TRUE(FileExists(Temp("moon.sh")));
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyEnds,
                         ::testing::Values(Key{"Esc", Qt::Key_Escape, IDCANCEL},
                                           Key{"Enter", Qt::Key_Return, IDOK}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MinimisedIcon, IsCentredWithTruncatingDivision) {
    struct Case {
        RECT client;
        int iconWidth, iconHeight;
        int x, y;
    };
    const Case cases[] = {
        {{0, 0, 36, 36}, 32, 32, 2, 2},   {{0, 0, 37, 35}, 32, 32, 3, 2},
        {{0, 0, 34, 39}, 32, 32, 1, 4},   {{0, 0, 30, 30}, 32, 32, 0, 0},  // -1 / 2 is 0, not -1
        {{0, 0, 27, 16}, 32, 32, -2, -7},                                  // -15 / 2 is -7
        {{10, 20, 46, 56}, 32, 32, 2, 2},  // the client's size counts, not its edges
        {{0, 0, 36, 36}, 16, 16, 10, 10},
    };
    for (const Case& c : cases) {
        int x = -99;
        int y = -99;
        MinimisedIconOrigin(c.client, c.iconWidth, c.iconHeight, &x, &y);
        EXPECT_EQ(x, c.x) << c.client.right - c.client.left << " wide, icon " << c.iconWidth;
        EXPECT_EQ(y, c.y) << c.client.bottom - c.client.top << " high, icon " << c.iconHeight;
    }
}

TEST_F(MainWindow, PaintsItsIconCentredWhileMinimised) {
    catalogue.SetList("", 404);
    RunModal([&] {
        ASSERT_TRUE(PumpUntil([&] { return AllDone(); }));
        HICON icon = LoadIconA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(IDR_MAINFRAME));
        EXPECT_EQ(dialog.GetIcon(TRUE), icon);
        EXPECT_EQ(dialog.GetIcon(FALSE), icon);
        EXPECT_EQ(dialog.SendMessage(WM_QUERYDRAGICON), reinterpret_cast<LRESULT>(icon));

        dialog.SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
        if (!dialog.IsIconic()) {
            GTEST_SKIP() << "this platform does not minimise windows";
        }
        QWidget* window = dialog.GetWidget();
        window->setFixedSize(36, 36);
        QImage painted(window->size(), QImage::Format_ARGB32_Premultiplied);
        painted.fill(Qt::magenta);
        window->render(&painted, QPoint(), QRegion(), QWidget::RenderFlags());

        // The icon over the erased background, at (2, 2) and nowhere else.
        const QColor background = window->palette().window().color();
        QImage expected(32, 32, QImage::Format_ARGB32_Premultiplied);
        expected.fill(background);
        {
            QPainter painter(&expected);
            painter.drawImage(0, 0, QImage(FindIconResource(IDR_MAINFRAME)->image32));
        }
        EXPECT_EQ(painted.copy(2, 2, 32, 32), expected);
        EXPECT_NE(painted.copy(3, 2, 32, 32), expected);
        EXPECT_NE(painted.copy(2, 1, 32, 32), expected);
        EXPECT_EQ(painted.pixelColor(0, 0), background);
        EXPECT_EQ(painted.pixelColor(35, 35), background);

        dialog.SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
        EXPECT_FALSE(dialog.IsIconic());
        QTest::keyClick(List(), Qt::Key_Escape);
    });
}

TEST_F(MainWindow, ViewOperationsOnTheRealControls) {
    // The list is loaded and its first installer is still arriving: clicks count, the bar shows.
    catalogue.ServeGames({{"Moon Garden", "moon.sh", 8},
                          {"Tide Pool", "tide.sh", 1},
                          {"Star Ace", "star.sh", 1},
                          {"Rock Fall", "rock.sh", 1}});
    catalogue.Hold("moon.sh");
    BoxAnswerer boxes;
    boxes.ThenClick(QMessageBox::Ok);
    RunModal([&] {
        ASSERT_TRUE(PumpUntil([] { return g_gameList[0].state == Downloading; }));
        dialog.SelectLine(1);
        EXPECT_EQ(dialog.m_list.GetCurSel(), 1);

        SetRecord(0, "Moon Garden", Present);
        SetRecord(1, "Tide Pool", Waiting);
        SetRecord(2, "Star Ace", Launched);
        SetRecord(3, "Rock Fall", Failed);
        dialog.RefreshList();
        EXPECT_EQ(Lines(), (std::vector<std::string>{
                               "Moon Garden -  Appears to be on your system, no download required.",
                               "Tide Pool -  Waiting for other software to download first.",
                               "Star Ace -  Installer was launched from here.",
                               "Rock Fall -  Download failed.",
                           }));
        EXPECT_EQ(dialog.m_list.GetCurSel(), LB_ERR);
        EXPECT_TRUE(List()->selectedItems().isEmpty());

        // A selection by the program is no click.
        dialog.SelectLine(2);
        PumpFor(50);
        EXPECT_EQ(dialog.m_list.GetCurSel(), 2);
        EXPECT_EQ(List()->selectedItems(), QList<QListWidgetItem*>{List()->item(2)});
        EXPECT_TRUE(boxes.seen.empty());

        for (auto [position, shown] :
             {std::pair{37, 37}, {-5, 0}, {250, 100}, {100, 100}, {0, 0}}) {
            dialog.SetProgress(position);
            EXPECT_EQ(Bar()->value(), shown) << position;
        }
        EXPECT_TRUE(Bar()->isVisible());
        dialog.HideProgress();
        EXPECT_FALSE(Bar()->isVisible());
        EXPECT_TRUE(dialog.IsWindowVisible());
        QTest::keyClick(List(), Qt::Key_Escape);
    });
    EXPECT_TRUE(boxes.seen.empty());
}

TEST_F(MainWindow, TwoLinesNamingOneInstallerGiveOneRecordAndYesRunsThatRecordsProgram) {
    // Each line's file is a program that writes whose it is.
    const std::string marker = env.Path("ran");
    for (const char* game : {"moon", "tide"}) {
        catalogue.AddFile(std::string(game) + "-setup.sh",
                          "#!/bin/sh\necho " + std::string(game) + " >> '" + marker + "'\n");
    }
    catalogue.SetList(CatalogueServer::Line("Moon Garden", catalogue.FileUrl("moon-setup.sh"), 1,
                                            "setup.sh", "Moon Garden") +
                      CatalogueServer::Line("Tide Pool", catalogue.FileUrl("tide-setup.sh"), 1,
                                            "setup.sh", "Tide Pool"));
    BoxAnswerer boxes;
    boxes.ThenClick(QMessageBox::Yes);
    RunModal([&] {
        ASSERT_TRUE(PumpUntil([&] { return AllDone() && Prompts().size() == 1; }));
        EXPECT_STREQ(g_gameList[0].name, "Moon Garden");
        EXPECT_STREQ(g_gameList[0].installerFile, "setup.sh");
        EXPECT_EQ(g_gameList[1].state, Empty);
        EXPECT_EQ(Lines(), std::vector<std::string>{
                               "Moon Garden -  Installer downloaded, ready and waiting!"});
        std::vector<std::string> files;
        for (const std::string& path : catalogue.LoggedPaths()) {
            if (path.rfind("/files/", 0) == 0) {
                files.push_back(path);
            }
        }
        EXPECT_EQ(files, std::vector<std::string>{"/files/moon-setup.sh"});
        EXPECT_EQ(catalogue.LoggedPaths().size(), 2u);  // the list and that one installer

        CInstallPromptDlg* prompt = Prompts().front();
        EXPECT_EQ(prompt->recordIndex, 0);
        QTest::mouseClick(prompt->GetDlgItem(IDC_INSTALL_NOW)->GetWidget(), Qt::LeftButton);
        ASSERT_EQ(boxes.seen.size(), 1u);
        EXPECT_EQ(boxes.seen[0].caption.toStdString(), "Security Warning");
        EXPECT_TRUE(boxes.seen[0].text.contains("\"\u2068setup.sh\u2069\""));
        EXPECT_TRUE(PumpUntil([&] { return ReadFile(marker) == "moon\n"; })) << ReadFile(marker);
        EXPECT_TRUE(PumpUntil([] { return g_gameList[0].state == Launched; }));
        QTest::keyClick(List(), Qt::Key_Escape);
    });
    EXPECT_EQ(ReadFile(marker), "moon\n");
}

TEST_F(MainWindow, AClickOnTheSelectedLineOfTheRunningTransferTellsItIsDownloading) {
    ServeRunWithHeldSecond();
    BoxAnswerer boxes;
    Buttons buttons;
    boxes.Then([&](QMessageBox* box) {
        buttons = ButtonsOf(box);
        BoxAnswerer::Click(box, QMessageBox::Ok);
    });
    RunModal([&] {
        ASSERT_TRUE(SecondIsArriving());
        // The program keeps the running transfer's line selected, and that told nobody.
        ASSERT_TRUE(PumpUntil([&] { return dialog.m_list.GetCurSel() == 1; }));
        PumpFor(50);
        EXPECT_TRUE(boxes.seen.empty());

        ClickLine(1);
        ASSERT_EQ(boxes.seen.size(), 1u);
        EXPECT_EQ(boxes.seen[0].text.toStdString(), "Downloading...");
        EXPECT_EQ(boxes.seen[0].caption.toStdString(), AfxGetAppName());
        EXPECT_EQ(boxes.seen[0].owner, dialog.GetWidget());
        EXPECT_EQ(buttons.count, 1);
        EXPECT_TRUE(buttons.ok);
        PumpFor(50);
        EXPECT_EQ(dialog.m_list.GetCurSel(), LB_ERR);
        EXPECT_TRUE(List()->selectedItems().isEmpty());
        EXPECT_EQ(g_gameList[1].state, Downloading);
        QTest::keyClick(List(), Qt::Key_Escape);
    });
    EXPECT_EQ(boxes.seen.size(), 1u);  // one click, one box
}

// The window's native window, which Qt destroys when it takes a close request as agreed.
bool HasNativeWindow(CWnd& window) {
    QWidget* widget = window.GetWidget();
    return widget != nullptr && widget->windowHandle() != nullptr &&
           widget->windowHandle()->handle() != nullptr;
}

TEST_F(MainWindow, CloseRequestsWhileTheQuestionIsOpenAreFoldedIntoIt) {
    ServeRunWithHeldSecond();
    BoxAnswerer boxes;
    std::size_t questionsWhileOpen = 0;
    bool nativeWhileOpen = false;
    boxes.Then([&](QMessageBox* box) {
        // Every other way to close, while the question that a close opened is open: the window
        // manager's close button again (delivered to the native window, as the window system
        // does), the system menu's Close, a close sent by the program, and "Exit Now".
        QCloseEvent again;
        QCoreApplication::sendEvent(dialog.GetWidget()->windowHandle(), &again);
        dialog.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
        dialog.SendMessage(WM_CLOSE);
        QTest::mouseClick(ExitNow(), Qt::LeftButton);
        PumpFor(50);
        questionsWhileOpen = boxes.seen.size();
        nativeWhileOpen = HasNativeWindow(dialog);
        BoxAnswerer::Click(box, QMessageBox::No);
    });
    boxes.ThenClick(QMessageBox::Yes);
    intptr_t result = RunModal([&] {
        ASSERT_TRUE(SecondIsArriving());
        ASSERT_TRUE(HasNativeWindow(dialog));
        dialog.GetWidget()->close();  // what the close button of the frame sends
        ASSERT_EQ(boxes.seen.size(), 1u);
        EXPECT_EQ(questionsWhileOpen, 1u) << "a second question";
        EXPECT_TRUE(nativeWhileOpen);

        // No: the window is there, with its native window, and nothing has changed.
        EXPECT_TRUE(dialog.IsWindowVisible());
        EXPECT_TRUE(dialog.IsWindowEnabled());
        EXPECT_TRUE(HasNativeWindow(dialog));
        EXPECT_FALSE(g_stopRequested);
        EXPECT_EQ(g_gameList[1].state, Downloading);
        EXPECT_TRUE(FileExists(Temp("moon.sh")));

        // It works on: "Exit Now" asks again, and Yes ends it after the clean-up.
        QTest::mouseClick(ExitNow(), Qt::LeftButton);
        EXPECT_EQ(boxes.seen.size(), 2u);
        EXPECT_FALSE(dialog.IsWindowVisible());
        EXPECT_TRUE(g_stopRequested);
        for (const char* file : {"Plumwick.csv", "moon.sh", "tide.sh"}) {
            EXPECT_FALSE(FileExists(Temp(file))) << file;
        }
    });
    EXPECT_EQ(result, 0);
}

// The session ends (the layer sends this on a logout's signal) while the question is open: the
// clean-up runs at once, without a second question, and the answer that follows changes nothing.
TEST_F(MainWindow, SessionEndWhileTheQuestionIsOpenCleansUpOnce) {
    ServeRunWithHeldSecond();
    BoxAnswerer boxes;
    bool cleanedWhileOpen = false;
    boxes.Then([&](QMessageBox* box) {
        dialog.SendMessage(WM_ENDSESSION, TRUE, 0);
        cleanedWhileOpen = g_stopRequested && !FileExists(Temp("moon.sh"));
        // A file of the run that appears after the clean-up stays: it does not run twice.
        WriteFile(Temp("moon.sh"), "late");
        BoxAnswerer::Click(box, QMessageBox::No);
    });
    intptr_t result = RunModal([&] {
        ASSERT_TRUE(SecondIsArriving());
        QTest::mouseClick(ExitNow(), Qt::LeftButton);
        EXPECT_EQ(boxes.seen.size(), 1u);
        EXPECT_TRUE(cleanedWhileOpen);
        EXPECT_FALSE(dialog.IsWindowVisible());
        dialog.SendMessage(WM_ENDSESSION, TRUE, 0);
        EXPECT_EQ(ReadFile(Temp("moon.sh")), "late");
        EXPECT_EQ(boxes.seen.size(), 1u);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_FALSE(FileExists(Temp("Plumwick.csv")));
}

TEST_F(MainWindow, UnderATmpdirTooDeepForItsPathsTheListCountsAsFailed) {
    catalogue.ServeGames({{"Moon Garden", "moon.sh", 1}});
    // The shortest TMPDIR under which the longest name no longer fits in the private directory;
    // the directory itself can still be made.
    const std::size_t length = kMaxPrivatePathLength - kMaxStoredNameLength -
                               ("/Plumwick-" + std::to_string(geteuid()) + "/").size() + 1;
    std::string tmpdir = env.Path("deep");
    while (tmpdir.size() < length) {
        tmpdir += "/" + std::string(std::min<std::size_t>(200, length - tmpdir.size() - 1), 'd');
    }
    MakeDirs(tmpdir);
    setenv("TMPDIR", tmpdir.c_str(), 1);
    const std::string privateDir = tmpdir + "/Plumwick-" + std::to_string(geteuid());

    BoxAnswerer boxes;
    boxes.ThenClick(QMessageBox::Yes);  // a question that should not come must not hang the test
    intptr_t result = RunModal([&] {
        ASSERT_TRUE(PumpUntil([&] { return AllDone(); }));
        EXPECT_FALSE(dialog.GetRunState().listLoaded);
        EXPECT_EQ(Lines(), kListNotDownloaded);
        EXPECT_FALSE(Bar()->isVisible());
        EXPECT_TRUE(loop().Seen().empty()) << "nothing is asked for";
        EXPECT_TRUE(!std::filesystem::exists(privateDir) || std::filesystem::is_empty(privateDir))
            << "nothing is written";
        QTest::mouseClick(ExitNow(), Qt::LeftButton);
    });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(boxes.seen.empty()) << "leaving asked";
}

}  // namespace
