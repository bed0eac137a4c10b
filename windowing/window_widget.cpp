// The layer's top-level widget: each Qt event handed on to its CWnd.
#include "windowing/window_widget.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QShowEvent>
#include <QWindow>

#include "windowing/dialog.h"
#include "windowing/menu.h"
#include "windowing/window.h"

WindowWidget::WindowWidget(CWnd* window, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), window(window) {
    InstallSystemMenuKey();
}

void WindowWidget::keyPressEvent(QKeyEvent* event) {
    auto* dialog = dynamic_cast<CDialog*>(window);
    if (dialog != nullptr && dialog->IsWindowEnabled() && dialog->HandleDialogKey(event->key())) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool WindowWidget::eventFilter(QObject* watched, QEvent* event) {
    // The native window's close request while the one before is still being decided.
    if (event->type() == QEvent::Close && m_closing && watched == windowHandle()) {
        event->ignore();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void WindowWidget::closeEvent(QCloseEvent* event) {
    // The window manager's close button: the window decides through WM_CLOSE.
    event->ignore();
    if (m_closing || window == nullptr || !window->IsWindowEnabled()) {
        return;
    }
    QPointer<WindowWidget> self = this;
    m_closing = true;
    window->SendMessage(WM_CLOSE);
    if (self) {
        m_closing = false;
    }
}

void WindowWidget::paintEvent(QPaintEvent*) {
    if (window != nullptr) {
        window->SendMessage(WM_PAINT);
    }
}

void WindowWidget::mousePressEvent(QMouseEvent* event) {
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
    // The native window exists once shown (and anew if it was recreated); installing again moves
    // the filter, it does not add a second one.
    if (QWindow* handle = windowHandle()) {
        handle->installEventFilter(this);
    }
    if (window != nullptr) {
        window->ApplyInitialFocus();
    }
}

WindowWidget* WindowWidgetOf(QWidget* widget) {
    return dynamic_cast<WindowWidget*>(widget);
}
