// What the main window's tests share: what a box offered, and the fixture that runs the window.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/game_list.h"
#include "res/resource.h"
#include "system/thread.h"
#include "tests/support/box_helper.h"
#include "tests/support/catalogue_server.h"
#include "tests/support/headless_run.h"
#include "tests/support/loopback_server.h"
#include "tests/support/scratch.h"
#include "ui/downloader_dlg.h"
#include "ui/install_prompt.h"
#include "windowing/app.h"
#include "windowing/controls.h"
#include "windowing/dialog.h"
#include "windowing/win_types.h"
#include "windowing/window.h"

// What a message box offered, beyond what BoxAnswerer notes.
struct Buttons {
    int count = 0;
    bool ok = false;
    bool yes = false;
    bool no = false;
};

inline Buttons ButtonsOf(QMessageBox* box) {
    return {static_cast<int>(box->buttons().size()), box->button(QMessageBox::Ok) != nullptr,
            box->button(QMessageBox::Yes) != nullptr, box->button(QMessageBox::No) != nullptr};
}

// The main window as the user meets it: real widgets on the offscreen platform driven with QtTest
// input, and a loopback catalogue server reached through the proxy variable, since the list host
// is compiled in. The window runs modally; each test's checks run inside it.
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
