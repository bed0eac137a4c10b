// The layer's top-level widget: each Qt event handed on to its CWnd.
#include "platform/window_widget.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QShowEvent>

#include "platform/dialog.h"
#include "platform/menu.h"
#include "platform/window.h"

// The widget keeps only a plain pointer to its CWnd, so the handlers below test it for null before
// use.
WindowWidget::WindowWidget(CWnd* window, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), window(window) {
    InstallSystemMenuKey();
}

// An enabled dialog gets the key first. When HandleDialogKey declines it, QWidget's own handling
// follows.
void WindowWidget::keyPressEvent(QKeyEvent* event) {
    auto* dialog = dynamic_cast<CDialog*>(window);
    if (dialog != nullptr && dialog->IsWindowEnabled() && dialog->HandleDialogKey(event->key())) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void WindowWidget::closeEvent(QCloseEvent* event) {
    // The window manager's close button: the window decides through WM_CLOSE.
    event->ignore();
    // Ignoring the event first keeps Qt from hiding the widget by itself. A disabled window is
    // sent no WM_CLOSE.
    if (window != nullptr && window->IsWindowEnabled()) {
        window->SendMessage(WM_CLOSE);
    }
}

void WindowWidget::paintEvent(QPaintEvent*) {
    if (window != nullptr) {
        window->SendMessage(WM_PAINT);
    }
}

void WindowWidget::mousePressEvent(QMouseEvent* event) {
    // childAt gives null over bare background. A label counts as background too, while a right
    // click over another kind of child goes on to QWidget.
    QWidget* under = childAt(event->position().toPoint());
    if (event->button() == Qt::RightButton && window != nullptr && window->IsWindowEnabled() &&
        (under == nullptr || qobject_cast<QLabel*>(under))) {
        QPoint at = event->globalPosition().toPoint();
        window->OpenSystemMenu(at.x(), at.y());
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void WindowWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (window != nullptr) {
        window->ApplyInitialFocus();
    }
}

// Null for a null pointer and for a widget of another class.
WindowWidget* WindowWidgetOf(QWidget* widget) {
    return dynamic_cast<WindowWidget*>(widget);
}
