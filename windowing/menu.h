// Menus: CMenu, the popup that a window's system menu is, and the Alt+Space key that opens it.
//
// A window whose template asks for a system menu gets one with Minimize (when it has a minimise
// box) and Close, to which GetSystemMenu callers may append entries. A choice arrives at the
// window as WM_SYSCOMMAND. The menu opens on Alt+Space whichever control of the window has the
// focus, so the key is caught by an application-wide filter before the focused control sees it
// (a push button would otherwise take the space bar as its own), and on a right-click on the
// window's background (windowing/window_widget.h).
#pragma once

#include <memory>

#include "system/types.h"
#include "windowing/win_types.h"

class QMenu;
class CWnd;

class CMenu {
  public:
    explicit CMenu(CWnd* window);
    ~CMenu();
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    // MF_SEPARATOR, or MF_STRING with a command id and a text ('&' marks the access key). The
    // choice of an entry arrives at the window as WM_SYSCOMMAND with its id.
    BOOL AppendMenu(UINT flags, UINT_PTR id = 0, const char* text = nullptr);
    int GetMenuItemCount() const;
    QMenu* GetMenu() const { return m_menu.get(); }

  private:
    CWnd* m_window;
    std::unique_ptr<QMenu> m_menu;
};

// The system menu a window starts with: Minimize and a separator when it has a minimise box,
// then Close.
std::unique_ptr<CMenu> CreateSystemMenu(CWnd* window, bool minimizeBox);

// Makes Alt+Space open the system menu of the window that has the key; once per application,
// called by the layer's window widget.
void InstallSystemMenuKey();
