// Shows an install prompt with its reminder box on a real display and saves the screen as PNG
// (the path is the first argument). Run by screenshot_test on Xvfb.
#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <memory>

#include "catalogue/game_list.h"
#include "coordinator/run_state.h"
#include "res/resource.h"
#include "tests/support/box_helper.h"
#include "ui/install_prompt.h"
#include "windowing/app.h"
#include "windowing/dialog.h"
#include "windowing/win_types.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    QApplication application(argc, argv);
    CWinApp app;
    CDialog owner(IDD_DOWNLOADER_DIALOG);
    app.m_pMainWnd = &owner;
    owner.Create(IDD_DOWNLOADER_DIALOG);
    owner.GetWidget()->move(20, 20);
    std::snprintf(g_gameList[0].name, sizeof g_gameList[0].name, "Tolvix: The Plum Orchard");
    std::snprintf(g_gameList[0].installerFile, sizeof g_gameList[0].installerFile, "none.sh");
    RunState run;  // transfers remain, so the reminder shows
    auto prompt = std::make_unique<CInstallPromptDlg>(&owner, run);
    prompt->SetRecordIndex(0);
    prompt->Create(IDD_INSTALL_PROMPT);
    prompt->ShowWindow(SW_SHOWNORMAL);
    prompt->AddTitleLine(g_gameList[0].name);

    const QString path = QString::fromLocal8Bit(argv[1]);
    // Starts as failure, so if the box never comes up and no picture is taken, the exit code still
    // says so.
    int status = 1;
    BoxAnswerer boxes;
    // Queued before the timer below presses the button, so an answer is waiting when the reminder
    // comes up. The box goes 40 pixels under the prompt to leave both in the picture, and the
    // pause gives them time to be painted before the grab.
    boxes.Then([&](QMessageBox* box) {
        box->move(prompt->GetWidget()->x(),
                  prompt->GetWidget()->y() + prompt->GetWidget()->height() + 40);
        PumpFor(500);
        status = QGuiApplication::primaryScreen()->grabWindow(0).save(path) ? 0 : 1;
        BoxAnswerer::Click(box, QMessageBox::Ok);
    });
    QTimer::singleShot(500, [&] {
        qobject_cast<QPushButton*>(prompt->GetDlgItem(IDC_INSTALL_NOW)->GetWidget())->click();
        QApplication::quit();
    });
    // Ends a run that hangs with code 3, before the 30 seconds the test waits are over.
    QTimer::singleShot(20000, [] { QApplication::exit(3); });
    int result = application.exec();
    // A nonzero code from the event loop wins, such as 3 for the time limit; otherwise the result
    // of the save is returned.
    return result != 0 ? result : status;
}
