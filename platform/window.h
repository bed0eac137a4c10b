// Windows: CWnd and CDialog on Qt Widgets, message maps, the system menu, painting and icons.
//
// A window is a Qt widget plus a notice handle. Everything that reaches a window (posted notices,
// commands from its controls, system commands, close requests, painting) goes through its
// WindowProc and from there through the message maps of its class and its bases; what no map
// handles gets the default handling of DefWindowProc.
#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QWidget>
#include <map>
#include <memory>
#include <vector>

#include "platform/message_map.h"
#include "platform/messages.h"
#include "platform/resources.h"
#include "platform/types.h"
#include "platform/win_types.h"

class QWidget;
class QMenu;
class QPainter;
class CWnd;
class CDialog;
class CDataExchange;
struct DialogTemplate;

int GetSystemMetrics(int index);

// A popup menu: the system menu of a window.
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
    QMenu* GetMenu() const { return m_menu; }

  private:
    CWnd* m_window;
    QMenu* m_menu;
};

// A device context for painting a window, valid while that window is being painted.
class CDC {
  public:
    explicit CDC(QPainter* painter = nullptr) : m_painter(painter) {}
    virtual ~CDC() = default;
    HDC GetSafeHdc() const { return reinterpret_cast<HDC>(const_cast<CDC*>(this)); }
    static CDC* FromHandle(HDC hdc) { return reinterpret_cast<CDC*>(hdc); }
    // Draws the icon's standard-size (32 × 32) image with its top left corner at (x, y).
    BOOL DrawIcon(int x, int y, HICON icon);
    QPainter* GetPainter() const { return m_painter; }

  protected:
    QPainter* m_painter;
};

// Painting of a window inside its WM_PAINT handler.
class CPaintDC : public CDC {
  public:
    explicit CPaintDC(CWnd* window);
    ~CPaintDC() override;
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;
};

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
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    BOOL ShowWindow(int command);  // TRUE when it was visible before
    BOOL IsWindowVisible() const;
    virtual BOOL DestroyWindow();
    // A disabled window takes no input; its owned windows (boxes, prompts) are not affected.
    BOOL EnableWindow(BOOL enable = TRUE);  // TRUE when it was disabled before
    BOOL IsWindowEnabled() const;
    BOOL IsIconic() const;

    // A box modal to this window only: the window is disabled, the box shown in front of it and
    // a nested event loop runs until it is answered. A null caption shows the application's name.
    // IDOK, IDYES or IDNO.
    int MessageBox(const char* text, const char* caption = nullptr, UINT type = MB_OK);

    CWnd* GetDlgItem(int id) const;
    int GetDlgCtrlID() const { return m_controlId; }
    CWnd* GetOwner() const { return m_owner; }
    // The window's system menu, or nullptr when it has none. Revert is not supported.
    CMenu* GetSystemMenu(BOOL revert);
    HICON SetIcon(HICON icon, BOOL bigIcon);
    HICON GetIcon(BOOL bigIcon) const { return bigIcon ? m_bigIcon : m_smallIcon; }
    void GetClientRect(LPRECT rect) const;
    void SetWindowText(const char* text);
    void SetFocus();

    // Controls take over a widget that their dialog built (DDX_Control).
    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    void Attach(QWidget* widget, int controlId);
    void Detach();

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
    LRESULT Default();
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
    int m_controlId = 0;
    bool m_ownsWidget = false;

  private:
    friend class CDialog;
    QMetaObject::Connection m_goneConnection;
    std::unique_ptr<CMenu> m_systemMenu;
    bool m_hasSystemMenu = false;
    HICON m_bigIcon = nullptr;
    HICON m_smallIcon = nullptr;
    struct Current {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    } m_current{};
    // Controls that GetDlgItem wrapped without a bound member.
    mutable std::map<int, std::unique_ptr<CWnd>> m_itemWrappers;
    std::vector<QPointer<QWidget>> m_disabledChildren;
    int m_disableCount = 0;
};

CWnd* AfxGetMainWnd();

// Control binding of DoDataExchange.
class CDataExchange {
  public:
    CDataExchange(CWnd* dialog, BOOL saveAndValidate)
        : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
    CWnd* m_pDlgWnd;
    BOOL m_bSaveAndValidate;
};
// Binds `control` to the dialog's control `id`.
void DDX_Control(CDataExchange* pDX, int id, CWnd& control);

class CDialog : public CWnd {
  public:
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    // Shows the dialog modal to its owner (the parent, else the main window) and returns the
    // code given to EndDialog; -1 when it could not be created.
    virtual intptr_t DoModal();
    // A modeless window, hidden unless the template is visible. No owner means the main window.
    virtual BOOL Create(UINT templateId, CWnd* owner = nullptr);
    // Modal: ends the nested loop. Modeless: hides the window.
    void EndDialog(int result);
    virtual BOOL OnInitDialog();
    BOOL UpdateData(BOOL saveAndValidate = TRUE);
    UINT GetTemplateId() const { return m_templateId; }
    bool IsModal() const { return m_modalLoop != nullptr; }

    // The dialog keys (called by the dialog widget): TRUE when taken.
    BOOL HandleDialogKey(int qtKey);
    void ApplyInitialFocus() override;

  protected:
    virtual void DoDataExchange(CDataExchange*) {}
    virtual void OnOK();
    virtual void OnCancel();
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnHelp();

    UINT m_nIDHelp;
    CWnd* m_pParentWnd;

  private:
    BOOL CreateFromTemplate(const DialogTemplate* dialog, CWnd* owner, bool forModal);
    UINT m_templateId;
    int m_result = 0;
    bool m_ended = false;
    class QEventLoop* m_modalLoop = nullptr;
    QPointer<QWidget> m_initialFocus;

    DECLARE_MESSAGE_MAP()
};

// The dialog whose help is being asked for: set while an F1 is handled, else the active window.
CDialog* AfxGetHelpDialog();
