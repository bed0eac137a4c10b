// The top-level widget of every window the layer makes; internal to windowing/.
//
// It hands what happens to it to its CWnd instead of acting as a Qt widget would: the window
// manager's close button becomes WM_CLOSE and the widget never closes itself (the window decides),
// keys go to the dialog keys first (Enter, Esc and F1 as a dialog box has them; Qt's defaults
// differ), painting becomes WM_PAINT, and a right-click on the background or on a static text
// opens the system menu. Its CWnd may be gone before it is: `window` is then null and input is
// ignored.
//
// A close request that arrives while the one before it is still being decided (its handler has a
// question open in a nested loop) is folded into it. Qt would count it as agreed, since the widget
// is closing already, and destroy the native window under the open question.
#pragma once

#include <QWidget>

class CWnd;

class WindowWidget : public QWidget {
  public:
    WindowWidget(CWnd* window, QWidget* parent, Qt::WindowFlags flags);

    CWnd* window;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    bool m_closing = false;  // WM_CLOSE is being handled
};

// The widget as a layer window's top-level widget, or nullptr.
WindowWidget* WindowWidgetOf(QWidget* widget);
