// The owner-only modal message box: a QMessageBox and a nested event loop.
#include "windowing/message_box.h"

#include <QAbstractButton>
#include <QDialog>
#include <QEventLoop>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include "system/module.h"
#include "system/session_end.h"
#include "windowing/win_types.h"
#include "windowing/window.h"

int RunMessageBox(CWnd& window, const char* text, const char* caption, UINT type) {
    if (AfxIsSessionEnding()) {
        return (type & 0xF) == MB_YESNO ? IDNO : IDOK;  // the program is ending: unanswered
    }
    // QPointer, not ownership: the owner's widget may be destroyed during the nested loop, and the
    // box with it as its Qt child.
    QPointer<QWidget> owner = window.GetWidget();
    QPointer<QMessageBox> box = new QMessageBox(owner.data());
    box->setWindowModality(Qt::NonModal);
    box->setWindowTitle(QString::fromLocal8Bit(caption != nullptr ? caption : AfxGetAppName()));
    box->setTextFormat(Qt::PlainText);
    box->setText(QString::fromLocal8Bit(text != nullptr ? text : ""));
    if ((type & 0xF0) == MB_ICONEXCLAMATION) {
        box->setIcon(QMessageBox::Warning);
    }
    QPushButton* yes = nullptr;
    QPushButton* no = nullptr;
    QPushButton* ok = nullptr;
    if ((type & 0xF) == MB_YESNO) {
        yes = box->addButton(QMessageBox::Yes);
        no = box->addButton(QMessageBox::No);
        box->setDefaultButton((type & MB_DEFBUTTON2) ? no : yes);
        box->setEscapeButton(no);
    } else {
        ok = box->addButton(QMessageBox::Ok);
        box->setDefaultButton(ok);
        box->setEscapeButton(ok);
    }

    QEventLoop loop;
    QObject::connect(box.data(), &QDialog::finished, &loop, &QEventLoop::quit);
    QObject::connect(box.data(), &QObject::destroyed, &loop, &QEventLoop::quit);
    QWidget* focusBefore = owner ? owner->focusWidget() : nullptr;
    QPointer<QWidget> restoreFocus = focusBefore;
    if (owner) {
        window.EnableWindow(FALSE);
    }
    box->show();
    box->raise();
    box->activateWindow();
    loop.exec();

    int result = (type & 0xF) == MB_YESNO ? IDNO : IDOK;
    if (box) {
        QAbstractButton* clicked = box->clickedButton();
        if (clicked != nullptr && clicked == yes) {
            result = IDYES;
        }
        delete box.data();  // still here: its owner did not take it along
    }
    // Not when the window was destroyed meanwhile (its widget is deleted later).
    if (owner && window.GetWidget() == owner) {
        window.EnableWindow(TRUE);
        if (owner->isVisible()) {
            owner->activateWindow();
            if (restoreFocus) {
                restoreFocus->setFocus();
            }
        }
    }
    return result;
}
