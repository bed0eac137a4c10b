// CWnd: a window, which is a Qt widget plus a notice handle.
//
// Everything that reaches a window (posted notices, commands from its controls, system commands,
// close requests, painting) goes through its WindowProc and from there through the message maps
// of its class and its bases (windowing/message_map.h); what no map handles gets the default
// handling of DefWindowProc. Controls are CWnds too: they take over a widget their dialog built.
#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QWidget>
#include <map>
#include <memory>
#include <vector>

#include "system/messages.h"
#include "system/types.h"
#include "windowing/message_map.h"
#include "windowing/win_types.h"

class CMenu;

class CWnd : public CNoticeTarget {
  public:
    CWnd();
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // The notice handle; nullptr while there is no window. Posts to it arrive in WindowProc.
    HWND GetSafeHwnd() const { return m_hWnd; }
    // The Qt widget of this window (nullptr while there is none).
    QWidget* GetWidget() const { return m_widget.data(); }
    static CWnd* FromWidget(QWidget* widget);

    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    BOOL ShowWindow(int command);  // TRUE when it was visible before
    BOOL IsWindowVisible() const;
    virtual BOOL DestroyWindow();
    // A disabled window takes no input; its owned windows (boxes, prompts) are not affected.
    BOOL EnableWindow(BOOL enable = TRUE);  // TRUE when it was disabled before
    BOOL IsWindowEnabled() const;
    BOOL IsIconic() const;

    // A box modal to this window only, answered before this returns (windowing/message_box.h). A
    // null caption shows the application's name. IDOK, IDYES or IDNO.
    int MessageBox(const char* text, const char* caption = nullptr, UINT type = MB_OK);

    CWnd* GetDlgItem(int id) const;
    CWnd* GetOwner() const { return m_owner; }
    // The window's system menu, or nullptr when it has none. Revert is not supported.
    CMenu* GetSystemMenu(BOOL revert);
    HICON SetIcon(HICON icon, BOOL bigIcon);
    HICON GetIcon(BOOL bigIcon) const { return bigIcon ? m_bigIcon : m_smallIcon; }
    void GetClientRect(LPRECT rect) const;
    void SetWindowText(const char* text);

    // Controls take over a widget that their dialog built (DDX_Control).
    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    void Attach(QWidget* widget);

    // Used by the layer's widgets.
    void HandleWidgetEvent(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    void OpenSystemMenu(int x, int y);
    void WidgetGone();
    virtual void ApplyInitialFocus() {}

  protected:
    virtual const AFX_MSGMAP* GetMessageMap() const { return GetThisMessageMap(); }
    static const AFX_MSGMAP* GetThisMessageMap() { return &s_noEntries; }
    static const AFX_MSGMAP s_noEntries;

    // TRUE when a map entry took the message.
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    // The default handlers, for the derived class's own handlers to hand on to.
    void OnSysCommand(UINT id, LPARAM lParam);
    void OnPaint();
    void OnClose();
    HCURSOR OnQueryDragIcon() { return nullptr; }

    // Makes `widget` this window's: its handle, its owner.
    void AttachWindow(QWidget* widget, CWnd* owner);
    LRESULT OnNotice(UINT message, WPARAM wParam, LPARAM lParam) override;

    QPointer<QWidget> m_widget;
    HWND m_hWnd = nullptr;
    CWnd* m_owner = nullptr;
    bool m_ownsWidget = false;

  private:
    friend class CDialog;
    // The one way a widget becomes this window's, for a window it made and a control it took.
    void Bind(QWidget* widget, bool owns);
    void Detach();
    QMetaObject::Connection m_goneConnection;
    std::unique_ptr<CMenu> m_systemMenu;
    bool m_hasSystemMenu = false;
    HICON m_bigIcon = nullptr;
    HICON m_smallIcon = nullptr;
    // Controls that GetDlgItem wrapped without a bound member.
    mutable std::map<int, std::unique_ptr<CWnd>> m_itemWrappers;
    std::vector<QPointer<QWidget>> m_disabledChildren;
    int m_disableCount = 0;
};
