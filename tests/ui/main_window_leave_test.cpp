// Leaving the main window: the question while transfers remain, the keys that end it at once,
// and close requests or a session's end while the question is open.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <cstdint>
#include <ostream>
#include <string>

#include "catalogue/game_list.h"
#include "tests/support/box_helper.h"
#include "tests/support/scratch.h"
#include "tests/ui/main_window_fixture.h"
#include "transfer/stop_flag.h"
#include "windowing/win_types.h"
#include "windowing/window.h"

namespace {

const char* const kQuestion = "Are you sure you want to exit?\nNot all downloads are complete.";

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

}  // namespace
