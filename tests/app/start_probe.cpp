// A program of its own on the program's real start (AfxWinMain), for command_line_test: it tells
// what the start gave the window system and what language Qt's standard buttons speak, then ends.
#include <QAbstractButton>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>

#include "tests/support/box_helper.h"
#include "windowing/app.h"
#include "windowing/message_box.h"
#include "windowing/win_types.h"
#include "windowing/window.h"

namespace {

class CStartProbe : public CWinApp {
  public:
    CStartProbe() {
        m_pszVersion = "7.1";
        m_pszDesktopId = "example.test.StartProbe";
    }

    BOOL InitInstance() override {
        std::printf("desktop file name: %s\n",
                    QGuiApplication::desktopFileName().toLocal8Bit().constData());
        std::printf("version: %s\n",
                    QCoreApplication::applicationVersion().toLocal8Bit().constData());
        BoxAnswerer boxes;
        boxes.Then([](QMessageBox* box) {
            std::printf("buttons: %s %s\n",
                        box->button(QMessageBox::Yes)->text().toLocal8Bit().constData(),
                        box->button(QMessageBox::No)->text().toLocal8Bit().constData());
            BoxAnswerer::Click(box, QMessageBox::No);
        });
        RunMessageBox(nullptr, "Sure?", "Probe", MB_YESNO);
        return FALSE;
    }
};

CStartProbe theProbe;

}  // namespace

int main(int argc, char** argv) {
    return AfxWinMain(argc, argv);
}
