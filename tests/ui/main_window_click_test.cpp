// Clicks on the main window's lines: the box telling a line's state, the one prompt of a ready
// line, two lines naming one installer, and the selected line of the running transfer.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "catalogue/game_list.h"
#include "res/resource.h"
#include "system/module.h"
#include "system/thread.h"
#include "tests/support/box_helper.h"
#include "tests/support/catalogue_server.h"
#include "tests/support/scratch.h"
#include "tests/ui/main_window_fixture.h"
#include "ui/install_prompt.h"

namespace {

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
    // Record 1 is made Ready by hand, so nothing has downloaded its installer; the file is put
    // where the run would have stored it.
    WriteFile(env.TempDir() + "tidepool.sh", "#!/bin/sh\nexit 0\n");
    BoxAnswerer boxes;
    boxes.ThenClick(QMessageBox::No);
    RunModal([&] {
        ASSERT_TRUE(PumpUntil([&] { return AllDone(); }));
        SetRecord(0, "Moon Garden", Waiting);
        SetRecord(1, "Tide Pool", Ready);
        // SetRecord named the file "game1.sh"; this points the record at the script written above.
        std::snprintf(g_gameList[1].installerFile, sizeof g_gameList[1].installerFile,
                      "tidepool.sh");
        dialog.RefreshList();

        ClickLine(1);
        // Read without pumping events, so the prompt has to exist by the time the click returns.
        // The pointers are kept to tell later whether a prompt is the same one.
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
        // The question is opened, answered with No and the prompt closed, all before the mouse
        // click returns. This is checked before events are pumped, while the closed object can
        // still be read.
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
        // Only the old address is compared here; the closed prompt may be gone after the pumping,
        // so it must not be dereferenced.
        EXPECT_NE(after[0], prompts[0]);
        EXPECT_EQ(after[0]->recordIndex, 1);

        EXPECT_EQ(g_gameList[0].state, Waiting);
        // Gives a wrongly started thread or request time to show up before the counts are checked.
        PumpFor(100);
        EXPECT_EQ(CWinThread::RunningThreads(), 0);
        EXPECT_EQ(loop().Seen().size(), 1u);
        QTest::keyClick(List(), Qt::Key_Escape);
    });
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].caption.toStdString(), "Security Warning");
}

TEST_F(MainWindow, TwoLinesNamingOneInstallerGiveOneRecordAndYesRunsThatRecordsProgram) {
    // Each line's file is a program that writes whose it is.
    const std::string marker = env.Path("ran");
    // The scripts append to the marker, so running one twice would give "moon\nmoon\n", and
    // running the wrong one would add "tide".
    for (const char* game : {"moon", "tide"}) {
        catalogue.AddFile(std::string(game) + "-setup.sh",
                          "#!/bin/sh\necho " + std::string(game) + " >> '" + marker + "'\n");
    }
    // The two lines differ in name and address but share the stored name "setup.sh", so the second
    // file would land on the first.
    catalogue.SetList(CatalogueServer::Line("Moon Garden", catalogue.FileUrl("moon-setup.sh"), 1,
                                            "setup.sh", "Moon Garden") +
                      CatalogueServer::Line("Tide Pool", catalogue.FileUrl("tide-setup.sh"), 1,
                                            "setup.sh", "Tide Pool"));
    BoxAnswerer boxes;
    boxes.ThenClick(QMessageBox::Yes);
    RunModal([&] {
        // No line is clicked in this test: the prompt opens by itself once the installer is in, so
        // both conditions are awaited.
        ASSERT_TRUE(PumpUntil([&] { return AllDone() && Prompts().size() == 1; }));
        EXPECT_STREQ(g_gameList[0].name, "Moon Garden");
        EXPECT_STREQ(g_gameList[0].installerFile, "setup.sh");
        EXPECT_EQ(g_gameList[1].state, Empty);
        EXPECT_EQ(Lines(), std::vector<std::string>{
                               "Moon Garden -  Installer downloaded, ready and waiting!"});
        std::vector<std::string> files;
        // Keeps only requests whose path starts with "/files/", which leaves out the one for the
        // list.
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
        // The file name stands between Unicode's first strong isolate and pop directional isolate,
        // which keep its writing direction from reordering the text around it.
        EXPECT_TRUE(boxes.seen[0].text.contains("\"\u2068setup.sh\u2069\""));
        // The click does not wait for the program to finish, so its output and the Launched state
        // are both polled for.
        EXPECT_TRUE(PumpUntil([&] { return ReadFile(marker) == "moon\n"; })) << ReadFile(marker);
        EXPECT_TRUE(PumpUntil([] { return g_gameList[0].state == Launched; }));
        QTest::keyClick(List(), Qt::Key_Escape);
    });
    // Read again after the window has ended, to catch a second run that came later.
    EXPECT_EQ(ReadFile(marker), "moon\n");
}

TEST_F(MainWindow, AClickOnTheSelectedLineOfTheRunningTransferTellsItIsDownloading) {
    // Holding the second installer keeps record 1 in Downloading for as long as the test needs it.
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
        // A box caused by the program's own selection would have time to appear here.
        PumpFor(50);
        EXPECT_TRUE(boxes.seen.empty());

        // The line is already selected, so this click changes no selection; a window that listened
        // only for selection changes would miss it.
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
        // Telling the state and clearing the selection must leave the transfer running.
        EXPECT_EQ(g_gameList[1].state, Downloading);
        QTest::keyClick(List(), Qt::Key_Escape);
    });
    EXPECT_EQ(boxes.seen.size(), 1u);  // one click, one box
}

}  // namespace
