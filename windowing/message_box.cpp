// The owner-only modal message box: a QMessageBox and a nested event loop.
#include "windowing/message_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include "system/module.h"
#include "system/session_end.h"
#include "windowing/app.h"
#include "windowing/attention.h"
#include "windowing/win_types.h"
#include "windowing/window.h"

namespace {

// The box's buttons, its default and its Esc; gives the Yes button, or null in an OK box.
QPushButton* AddButtons(QMessageBox& box, UINT type, YesAnswer yes) {
    if ((type & MB_TYPEMASK) != MB_YESNO) {
        QPushButton* ok = box.addButton(QMessageBox::Ok);
        box.setDefaultButton(ok);
        box.setEscapeButton(ok);
        return nullptr;
    }
    QPushButton* yesButton = box.addButton(QMessageBox::Yes);
    if (yes == YesAnswer::Deliberately) {
        // Without the '&' goes the access key.
        yesButton->setText(yesButton->text().remove(QLatin1Char('&')));
    }
    QPushButton* no = box.addButton(QMessageBox::No);
    box.setDefaultButton((type & MB_DEFMASK) == MB_DEFBUTTON2 ? no : yesButton);
    box.setEscapeButton(no);
    return yesButton;
}

}  // namespace

int RunMessageBox(CWnd* window, const char* text, const char* caption, UINT type, YesAnswer yes) {
    const bool yesNo = (type & MB_TYPEMASK) == MB_YESNO;
    if (AfxIsSessionEnding()) {
        return yesNo ? IDNO : IDOK;  // the program is ending: unanswered
    }
    // QPointer, not ownership: the owner's widget may be destroyed during the nested loop, and the
    // box with it as its Qt child.
    QPointer<QWidget> owner = window != nullptr ? window->GetWidget() : nullptr;
    QPointer<QMessageBox> box = new QMessageBox(owner.data());
    box->setWindowModality(Qt::NonModal);
    box->setWindowTitle(QString::fromLocal8Bit(caption != nullptr ? caption : AfxGetAppName()));
    box->setTextFormat(Qt::PlainText);
    box->setText(QString::fromLocal8Bit(text != nullptr ? text : ""));
    if ((type & MB_ICONMASK) == MB_ICONEXCLAMATION) {
        box->setIcon(QMessageBox::Warning);
    }
    QPushButton* const yesButton = AddButtons(*box, type, yes);

    QEventLoop loop;
    QObject::connect(box.data(), &QDialog::finished, &loop, &QEventLoop::quit);
    QObject::connect(box.data(), &QObject::destroyed, &loop, &QEventLoop::quit);
    // The focus goes back where it was: the window that was active (not necessarily the owner,
    // say the About box whose F1 failed), and the control in it.
    QPointer<QWidget> activeBefore = QApplication::activeWindow();
    QPointer<QWidget> restoreFocus = activeBefore ? activeBefore->focusWidget() : nullptr;
    if (owner) {
        window->EnableWindow(FALSE);
    }
    ShowInFront(box.data());
    loop.exec();

    int result = yesNo ? IDNO : IDOK;
    if (box) {
        QAbstractButton* clicked = box->clickedButton();
        if (clicked != nullptr && clicked == yesButton) {
            result = IDYES;
        }
    }
    // Not when the window was destroyed meanwhile (its widget is deleted later).
    if (owner && window->GetWidget() == owner) {
        window->EnableWindow(TRUE);
    }
    if (box) {
        delete box.data();  // still here: its owner did not take it along
    }
    if (activeBefore && activeBefore->isVisible()) {
        activeBefore->activateWindow();
        if (restoreFocus) {
            restoreFocus->setFocus();
        }
    } else if (IsProgramActive() && owner && owner->isVisible() && window->GetWidget() == owner) {
        owner->activateWindow();  // answered here: the user is not left without a window
    }
    return result;
}

int MainWindowMessageBox(const char* text, const char* caption, UINT type, YesAnswer yes) {
    return RunMessageBox(AfxGetMainWnd(), text, caption, type, yes);
}
