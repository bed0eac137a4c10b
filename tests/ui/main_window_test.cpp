// The main window's list and bar: the instructions before the list, a failed or refused list, the
// status line during a transfer, the view operations, and a TMPDIR too deep for the run's paths.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/game_list.h"
#include "catalogue/stored_files.h"
#include "res/resource.h"
#include "system/private_dir.h"
#include "tests/support/box_helper.h"
#include "tests/support/catalogue_server.h"
#include "tests/support/scratch.h"
#include "tests/ui/main_window_fixture.h"

namespace {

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

TEST_F(MainWindow, AFailedListSaysSoAndARefusedOneSaysWhyWhileLinesPastTheFirstDoNothing) {
    catalogue.SetList("gone", 404);
    BoxAnswerer boxes;
    boxes.ThenClick(QMessageBox::Yes);  // a box that should not come must not hang the test
    intptr_t result = RunModal([&] {
        ASSERT_TRUE(PumpUntil([&] { return AllDone(); }));
        EXPECT_EQ(dialog.GetRunState().listProblem, ListProblem::NotDownloaded);
        EXPECT_EQ(Lines(), kListNotDownloaded);
        ClickLine(1);  // the first line offers another try; the others say nothing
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
            {ListProblem::RecordUnreadable, "the record of lists used before cannot be read"},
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
        EXPECT_TRUE(line->text().contains(" of 65.5 kB")) << line->text().toStdString();
        EXPECT_TRUE(PumpUntil([&] { return dialog.GetRunState().transfer.bytes > 0; }));
        EXPECT_TRUE(line->text().contains(" kB of 65.5 kB")) << line->text().toStdString();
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
