// A whole run driven by the keyboard alone: the keys reach every line of the main window's list
// without acting on it, Space acts on the current line as a click does, each game has one prompt,
// and the Security Warning is answered Yes only by Tab and Space.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QObject>
#include <QTest>
#include <QTimer>
#include <string>
#include <vector>

#include "catalogue/game_list.h"
#include "res/resource.h"
#include "system/thread.h"
#include "tests/support/box_helper.h"
#include "tests/support/catalogue_server.h"
#include "tests/support/headless_run.h"
#include "tests/support/scratch.h"
#include "ui/downloader_dlg.h"
#include "ui/install_prompt.h"
#include "windowing/app.h"
#include "windowing/win_types.h"

namespace {

// Six installers (real programs, each leaving a marker) and, third, a game already present.
constexpr int kLines = 7;
constexpr int kPresentLine = 2;

class KeyboardRun : public testing::Test {
  protected:
    void SetUp() override {
        ResetRunState();
        app.m_pMainWnd = &dialog;
        std::string list;
        for (int i = 0; i < kLines; ++i) {
            const std::string file = "game" + std::to_string(i) + ".sh";
            // An empty pattern is found in any folder with an entry: that game is present.
            list += CatalogueServer::Line("Game " + std::to_string(i), catalogue.FileUrl(file), 1,
                                          file, i == kPresentLine ? "" : file);
            catalogue.AddFile(file, "#!/bin/sh\necho ran > '" + Marker(i) + "'\n");
        }
        WriteFile(env.UserApplications() + "/other.desktop", "[Desktop Entry]\n");
        catalogue.SetList(list);
    }
    void TearDown() override {
        EXPECT_TRUE(PumpUntil([] { return CWinThread::RunningThreads() == 0; }, 20000));
        app.m_pMainWnd = nullptr;
    }

    std::string Marker(int i) const { return env.Path("ran-" + std::to_string(i)); }
    QListWidget* List() { return qobject_cast<QListWidget*>(dialog.m_list.GetWidget()); }
    std::vector<CInstallPromptDlg*> Prompts(int index) {
        std::vector<CInstallPromptDlg*> prompts;
        for (QWidget* child :
             dialog.GetWidget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            auto* prompt = dynamic_cast<CInstallPromptDlg*>(CWnd::FromWidget(child));
            if (prompt != nullptr && prompt->recordIndex == index && prompt->GetSafeHwnd()) {
                prompts.push_back(prompt);
            }
        }
        return prompts;
    }
    void Key(Qt::Key key) { QTest::keyClick(List(), key); }

    ScratchEnv env;
    CatalogueServer catalogue;
    CWinApp app;
    CDownloaderDlg dialog;
};

// The Security Warning: a letter answers nothing; Tab moves to Yes and Space presses it. Any
// other box (a click message) is closed with Enter.
void AnswerByKeys(QMessageBox* box) {
    if (box->windowTitle() != "Security Warning") {
        QTest::keyClick(box->focusWidget(), Qt::Key_Return);
        return;
    }
    for (auto [key, modifiers] :
         {std::pair{Qt::Key_Y, Qt::NoModifier}, std::pair{Qt::Key_Y, Qt::AltModifier},
          std::pair{Qt::Key_Y, Qt::ShiftModifier}}) {
        QTest::keyClick(box->focusWidget(), key, modifiers);
        QTest::qWait(300);  // an access key clicks its button after a short animation
        ASSERT_TRUE(box->isVisible()) << "a single key answered the question";
    }
    QTest::keyClick(box->focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(box->focusWidget(), static_cast<QWidget*>(box->button(QMessageBox::Yes)));
    QTest::keyClick(box->focusWidget(), Qt::Key_Space);
}

TEST_F(KeyboardRun, EveryLineIsReachedAndActedOnWithSpaceOnePromptPerGame) {
    BoxAnswerer boxes;
    for (int i = 0; i < 2 * kLines; ++i) {
        boxes.Then(AnswerByKeys);
    }
    const auto body = [&] {
        ASSERT_TRUE(PumpUntil([&] { return dialog.GetRunState().allDone; }, 30000));
        // A prompt opened as each installer arrived; they go aside, the user works the list.
        for (int i = 0; i < kLines; ++i) {
            ASSERT_EQ(Prompts(i).size(), i == kPresentLine ? 0u : 1u) << i;
        }
        List()->setFocus();

        // The movement keys reach every line and act on none.
        Key(Qt::Key_End);
        EXPECT_EQ(dialog.m_list.GetCaretIndex(), kLines - 1);
        Key(Qt::Key_PageUp);
        Key(Qt::Key_Home);
        EXPECT_EQ(dialog.m_list.GetCaretIndex(), 0);
        Key(Qt::Key_PageDown);
        EXPECT_GT(dialog.m_list.GetCaretIndex(), 0);
        Key(Qt::Key_Home);
        EXPECT_TRUE(boxes.seen.empty());
        EXPECT_EQ(dialog.m_list.GetCurSel(), LB_ERR);

        for (int i = 0; i < kLines; ++i) {
            if (i > 0) {
                Key(Qt::Key_Down);
            }
            ASSERT_EQ(dialog.m_list.GetCaretIndex(), i);
            const std::size_t before = boxes.seen.size();
            Key(Qt::Key_Space);
            if (i == kPresentLine) {
                ASSERT_EQ(boxes.seen.size(), before + 1);
                EXPECT_EQ(boxes.seen.back().text.toStdString(), "Found on system");
                continue;
            }
            // Space again: the game's one prompt comes forward, no second one opens.
            Key(Qt::Key_Space);
            const std::vector<CInstallPromptDlg*> prompts = Prompts(i);
            ASSERT_EQ(prompts.size(), 1u) << i;
            ASSERT_TRUE(prompts[0]->IsWindowVisible());
            QWidget* focus = prompts[0]->GetWidget()->focusWidget();
            ASSERT_EQ(focus, prompts[0]->GetDlgItem(IDC_INSTALL_NOW)->GetWidget());
            QTest::keyClick(focus, Qt::Key_Space);
            ASSERT_EQ(boxes.seen.size(), before + 1);
            EXPECT_EQ(boxes.seen.back().caption.toStdString(), "Security Warning");
            EXPECT_TRUE(PumpUntil([&] { return g_gameList[i].state == Launched; })) << i;
            EXPECT_TRUE(FileExists(Marker(i)) || PumpUntil([&] { return FileExists(Marker(i)); }));
            // The keyboard's place in the list survives the refresh.
            EXPECT_EQ(dialog.m_list.GetCaretIndex(), i);
        }
        QTest::keyClick(List(), Qt::Key_Escape);
    };
    QObject context;
    QTimer::singleShot(1, &context, [&] {
        body();
        if (dialog.IsWindowVisible()) {
            dialog.EndDialog(IDCANCEL);  // a failed step: the window must not stay open
        }
    });
    QTimer::singleShot(60000, &context, [&] {
        ADD_FAILURE() << "the run was still going at the time limit";
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                box->reject();
            }
        }
        dialog.EndDialog(IDCANCEL);
    });
    dialog.DoModal();
    EXPECT_EQ(boxes.seen.size(), static_cast<std::size_t>(kLines));
    for (int i = 0; i < kLines; ++i) {
        EXPECT_EQ(g_gameList[i].state, i == kPresentLine ? Present : Launched) << i;
    }
}

}  // namespace
