#include "windowing/attention.h"

#include <QApplication>
#include <QGuiApplication>
#include <QVariant>
#include <QWidget>
#include <QWindow>

bool IsProgramActive() {
    return QApplication::activeWindow() != nullptr ||
           QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void ShowInFront(QWidget* window) {
    if (window == nullptr) {
        return;
    }
    const bool active = IsProgramActive();
    window->setAttribute(Qt::WA_ShowWithoutActivating, !active);
    // Qt hands the attribute to the native window only when it is made; a window shown before
    // (a prompt shown again) is told here.
    if (QWindow* native = window->windowHandle()) {
        native->setProperty("_q_showWithoutActivating", !active);
    }
    window->showNormal();
    if (active) {
        window->raise();
        window->activateWindow();
    } else {
        QApplication::alert(window);
    }
}
