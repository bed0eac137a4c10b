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

#include "platform/messages.h"
#include "platform/types.h"

class QWidget;
class QMenu;
class QPainter;
class CWnd;
class CDialog;
class CDataExchange;
struct DialogTemplate;

// Icons come from the program's resources (LoadIconA); they live as long as the process.
struct HICON__;
using HICON = HICON__*;
using HCURSOR = HICON;
struct HDC__;
using HDC = HDC__*;
using HINSTANCE = HMODULE;
using ULONG_PTR = std::uintptr_t;
using UINT_PTR = std::uintptr_t;

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
using LPRECT = RECT*;

inline WPARAM MAKEWPARAM(unsigned low, unsigned high) {
    return static_cast<WPARAM>((low & 0xFFFFu) | ((high & 0xFFFFu) << 16));
}
inline unsigned LOWORD(std::uintptr_t value) {
    return static_cast<unsigned>(value & 0xFFFFu);
}
inline unsigned HIWORD(std::uintptr_t value) {
    return static_cast<unsigned>((value >> 16) & 0xFFFFu);
}

// Window messages.
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_ICONERASEBKGND = 0x0027;
constexpr UINT WM_QUERYDRAGICON = 0x0037;
constexpr UINT WM_SETICON = 0x0080;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;

// System commands.
constexpr UINT SC_MINIMIZE = 0xF020;
constexpr UINT SC_CLOSE = 0xF060;
constexpr UINT SC_RESTORE = 0xF120;

// Notification codes carried in the high word of a WM_COMMAND's wParam.
constexpr UINT BN_CLICKED = 0;
constexpr UINT LBN_SELCHANGE = 1;

// Command ids and dialog results.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr UINT ID_HELP = 0xE146;

// Message box types.
constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_YESNO = 0x0004;
constexpr UINT MB_ICONEXCLAMATION = 0x0030;
constexpr UINT MB_DEFBUTTON2 = 0x0100;

// ShowWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_RESTORE = 9;

// Menus.
constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_SEPARATOR = 0x0800;

// System metrics.
constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;
constexpr int SM_CXSMICON = 49;
constexpr int SM_CYSMICON = 50;
int GetSystemMetrics(int index);

constexpr int ICON_SMALL = 0;
constexpr int ICON_BIG = 1;

// Resources, found by number.
inline const char* MAKEINTRESOURCEA(UINT id) {
    return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(id));
}
HINSTANCE AfxGetInstanceHandle();
// The icon with that number (nullptr when there is none); the same handle every time.
HICON LoadIconA(HINSTANCE instance, const char* name);
// Copies string `id` into the buffer (cut to fit); its length, 0 when missing.
int LoadStringA(HINSTANCE instance, UINT id, char* buffer, int bufferMax);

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

// Message maps: a table of entries per class, each with its base class's table behind it.
enum class AfxSig { End, Message, Command, SysCommand, Paint, QueryDragIcon, Close };

struct AFX_MSGMAP_ENTRY {
    AfxSig kind;
    UINT message;  // for Message
    UINT code;     // for Command: the notification code
    UINT id;       // for Command: the control or command id
    LRESULT (*handler)(CWnd* window, WPARAM wParam, LPARAM lParam);
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*getBaseMap)();
    const AFX_MSGMAP_ENTRY* entries;
};

#define DECLARE_MESSAGE_MAP()                     \
  protected:                                      \
    static const AFX_MSGMAP* GetThisMessageMap(); \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)          \
    const AFX_MSGMAP* theClass::GetMessageMap() const { \
        return GetThisMessageMap();                     \
    }                                                   \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {   \
        using ThisClass = theClass;                     \
        using TheBaseClass = baseClass;                 \
        static const AFX_MSGMAP_ENTRY entries[] = {
#define END_MESSAGE_MAP()                                                      \
    { AfxSig::End, 0, 0, 0, nullptr }                                          \
    }                                                                          \
    ;                                                                          \
    static const AFX_MSGMAP map = {&TheBaseClass::GetThisMessageMap, entries}; \
    return &map;                                                               \
    }

// LRESULT fn(WPARAM, LPARAM)
#define ON_MESSAGE(message, fn)                                                     \
    {AfxSig::Message, message, 0, 0, [](CWnd* w, WPARAM wp, LPARAM lp) -> LRESULT { \
         return static_cast<ThisClass*>(w)->fn(wp, lp);                             \
     }},
// void fn(), for a notification code from control `id`
#define ON_CONTROL(code, id, fn)                                            \
    {AfxSig::Command, 0, code, id, [](CWnd* w, WPARAM, LPARAM) -> LRESULT { \
         static_cast<ThisClass*>(w)->fn();                                  \
         return 0;                                                          \
     }},
#define ON_COMMAND(id, fn) ON_CONTROL(BN_CLICKED, id, fn)
#define ON_BN_CLICKED(id, fn) ON_CONTROL(BN_CLICKED, id, fn)
#define ON_LBN_SELCHANGE(id, fn) ON_CONTROL(LBN_SELCHANGE, id, fn)
// void OnSysCommand(UINT id, LPARAM lParam)
#define ON_WM_SYSCOMMAND()                                                                   \
    {AfxSig::SysCommand, WM_SYSCOMMAND, 0, 0, [](CWnd* w, WPARAM wp, LPARAM lp) -> LRESULT { \
         static_cast<ThisClass*>(w)->OnSysCommand(static_cast<UINT>(wp), lp);                \
         return 0;                                                                           \
     }},
// void OnPaint()
#define ON_WM_PAINT()                                                        \
    {AfxSig::Paint, WM_PAINT, 0, 0, [](CWnd* w, WPARAM, LPARAM) -> LRESULT { \
         static_cast<ThisClass*>(w)->OnPaint();                              \
         return 0;                                                           \
     }},
// HCURSOR OnQueryDragIcon()
#define ON_WM_QUERYDRAGICON()                                                                \
    {AfxSig::QueryDragIcon, WM_QUERYDRAGICON, 0, 0, [](CWnd* w, WPARAM, LPARAM) -> LRESULT { \
         return reinterpret_cast<LRESULT>(static_cast<ThisClass*>(w)->OnQueryDragIcon());    \
     }},
// void OnClose()
#define ON_WM_CLOSE()                                                        \
    {AfxSig::Close, WM_CLOSE, 0, 0, [](CWnd* w, WPARAM, LPARAM) -> LRESULT { \
         static_cast<ThisClass*>(w)->OnClose();                              \
         return 0;                                                           \
     }},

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
