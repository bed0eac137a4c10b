// CWnd: the widget a window wraps, routing through the message maps, and the default handling.
#include "windowing/window.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QObject>
#include <QPainter>
#include <QVariant>

#include "windowing/attention.h"
#include "windowing/dialog_template.h"
#include "windowing/icon_handle.h"
#include "windowing/menu.h"
#include "windowing/message_box.h"
#include "windowing/paint.h"
#include "windowing/window_widget.h"

namespace {

// The widget property that leads from a widget back to its CWnd.
const char* const kWindowProperty = "plumwickWindow";

}  // namespace

// The root of each map chain: no base map, and a lone End entry, so OnWndMsg's search stops here
// without a match. The array is static because the map keeps a pointer to it.
const AFX_MSGMAP CWnd::s_noEntries = {
    nullptr, [] {
        static const AFX_MSGMAP_ENTRY end[] = {{AfxSig::End, 0, 0, 0, nullptr}};
        return end;
    }()};

CWnd::CWnd() = default;

// The connection to `destroyed` is cut before the widget is deleted, otherwise the deletion would
// call WidgetGone on an object already being destroyed.
CWnd::~CWnd() {
    m_itemWrappers.clear();
    QObject::disconnect(m_goneConnection);
    if (m_hWnd != nullptr) {
        DetachNoticeTarget(m_hWnd);
        m_hWnd = nullptr;
    }
    if (QWidget* widget = m_widget.data()) {
        if (WindowWidget* own = WindowWidgetOf(widget)) {
            own->window = nullptr;
        }
        // Another CWnd may have bound the same widget since; its link must survive, so only a
        // property still holding this address is cleared.
        if (widget->property(kWindowProperty).value<quintptr>() ==
            reinterpret_cast<quintptr>(this)) {
            widget->setProperty(kWindowProperty, QVariant());
        }
        // A control taken with Attach belongs to its Qt parent and is left alone.
        if (m_ownsWidget) {
            delete widget;
        }
    }
}

// A widget without the property yields an invalid QVariant, which converts to 0 and so to nullptr.
CWnd* CWnd::FromWidget(QWidget* widget) {
    if (widget == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<CWnd*>(widget->property(kWindowProperty).value<quintptr>());
}

void CWnd::AttachWindow(QWidget* widget, CWnd* owner) {
    m_owner = owner;
    Bind(widget, true);
}

void CWnd::Attach(QWidget* widget) {
    Bind(widget, false);
}

// `widget` must not be null. Detach comes first so that the earlier notice handle and connection
// do not linger. The property is overwritten, so the CWnd bound last is the one FromWidget finds.
void CWnd::Bind(QWidget* widget, bool owns) {
    Detach();
    m_widget = widget;
    m_ownsWidget = owns;
    widget->setProperty(kWindowProperty, QVariant::fromValue(reinterpret_cast<quintptr>(this)));
    m_hWnd = AttachNoticeTarget(this);
    // The lambda has no context object, so Qt does not cut this connection when the CWnd dies; the
    // destructor, Detach and WidgetGone do so themselves.
    m_goneConnection = QObject::connect(widget, &QObject::destroyed, [this] { WidgetGone(); });
}

void CWnd::Detach() {
    QObject::disconnect(m_goneConnection);
    if (m_hWnd != nullptr) {
        DetachNoticeTarget(m_hWnd);
        m_hWnd = nullptr;
    }
    m_widget = nullptr;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    QWidget* control =
        parent != nullptr ? FindControl(parent->GetWidget(), static_cast<int>(id)) : nullptr;
    if (control == nullptr) {
        return FALSE;
    }
    Attach(control);
    return TRUE;
}

// Reached when Qt destroys the widget and from DestroyWindow. The CWnd itself lives on and can be
// bound again, which is why the disable count returns to 0.
void CWnd::WidgetGone() {
    QObject::disconnect(m_goneConnection);
    m_goneConnection = {};
    if (m_hWnd != nullptr) {
        DetachNoticeTarget(m_hWnd);
        m_hWnd = nullptr;
    }
    m_widget = nullptr;
    m_itemWrappers.clear();
    m_disabledChildren.clear();
    m_disableCount = 0;
}

LRESULT CWnd::OnNotice(UINT message, WPARAM wParam, LPARAM lParam) {
    return WindowProc(message, wParam, lParam);
}

// Commands pass through the virtual OnCommand first, so a derived class can take them before the
// maps. The result of a command that was handled is 0.
LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (message == WM_COMMAND) {
        if (!OnCommand(wParam, lParam)) {
            result = DefWindowProc(message, wParam, lParam);
        }
    } else if (!OnWndMsg(message, wParam, lParam, &result)) {
        result = DefWindowProc(message, wParam, lParam);
    }
    return result;
}

// Searches from the most derived class's map towards the base, and the first match wins, so a
// derived entry hides a base entry for the same message.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
         map = map->getBaseMap ? map->getBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* entry = map->entries; entry->kind != AfxSig::End; ++entry) {
            // A Command entry must match id and code too: wParam 0x00000001 has low word 1 (IDOK)
            // and high word 0 (BN_CLICKED). Other kinds compare the message alone.
            bool matches = entry->kind == AfxSig::Command
                               ? message == WM_COMMAND && entry->id == LOWORD(wParam) &&
                                     entry->code == HIWORD(wParam)
                               : entry->message == message;
            if (matches) {
                *result = entry->handler(this, wParam, lParam);
                return TRUE;
            }
        }
        if (map->getBaseMap == nullptr) {
            break;
        }
    }
    return FALSE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    LRESULT ignored = 0;
    return OnWndMsg(WM_COMMAND, wParam, lParam, &ignored);
}

// No message handled here reads its lParam.
LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_SYSCOMMAND:
            // The low four bits are masked off before comparing, so 0xF063 still counts as
            // SC_CLOSE (0xF060).
            switch (wParam & 0xFFF0) {
                case SC_CLOSE:
                    // Sent as a message, not destroyed directly, so that a class's own WM_CLOSE
                    // handler can decide.
                    SendMessage(WM_CLOSE);
                    break;
                case SC_MINIMIZE:
                    ShowWindow(SW_MINIMIZE);
                    break;
                case SC_RESTORE:
                    ShowWindow(SW_RESTORE);
                    break;
                default:
                    break;
            }
            return 0;
        case WM_CLOSE:
            DestroyWindow();
            return 0;
        case WM_ICONERASEBKGND:
            // wParam carries the device context, which FromHandle turns back into the CDC it was
            // made from.
            if (CDC* dc = CDC::FromHandle(reinterpret_cast<HDC>(wParam));
                dc != nullptr && dc->GetPainter() != nullptr && m_widget) {
                dc->GetPainter()->fillRect(m_widget->rect(), m_widget->palette().window());
            }
            return 1;
        case WM_QUERYDRAGICON:
            return reinterpret_cast<LRESULT>(m_bigIcon);
        default:
            return 0;
    }
}

// Goes straight to DefWindowProc, as OnPaint and OnClose do. Sending the message again would find
// the derived handler that called this and recurse without end.
void CWnd::OnSysCommand(UINT id, LPARAM lParam) {
    DefWindowProc(WM_SYSCOMMAND, id, lParam);
}

void CWnd::OnPaint() {
    DefWindowProc(WM_PAINT, 0, 0);
}

void CWnd::OnClose() {
    DefWindowProc(WM_CLOSE, 0, 0);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return WindowProc(message, wParam, lParam);
}

// Unlike SendMessage, this drops the event when the window is disabled or has no widget.
void CWnd::HandleWidgetEvent(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_widget && IsWindowEnabled()) {
        WindowProc(message, wParam, lParam);
    }
}

BOOL CWnd::ShowWindow(int command) {
    if (!m_widget) {
        return FALSE;
    }
    BOOL wasVisible = m_widget->isVisible() ? TRUE : FALSE;
    switch (command) {
        case SW_HIDE:
            m_widget->hide();
            break;
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
            m_widget->showMinimized();
            break;
        case SW_SHOW:
            m_widget->show();
            break;
        // Commands not listed above land here too. Only top-level widgets are raised and
        // activated; a control is just shown.
        default:  // SW_SHOWNORMAL, SW_RESTORE
            if (m_owner != nullptr && m_widget->isWindow()) {
                ShowInFront(m_widget.data());  // the keys only while the program is active
                break;
            }
            m_widget->showNormal();
            if (m_widget->isWindow()) {
                m_widget->raise();
                m_widget->activateWindow();
            }
            break;
    }
    return wasVisible;
}

BOOL CWnd::IsWindowVisible() const {
    return m_widget && m_widget->isVisible() ? TRUE : FALSE;
}

// The widget's link back is cleared before hiding it. WidgetGone then empties m_widget, so a
// second call returns FALSE, and cuts the connection, so the later deletion does not report back
// here.
BOOL CWnd::DestroyWindow() {
    QWidget* widget = m_widget.data();
    if (widget == nullptr) {
        return FALSE;
    }
    m_itemWrappers.clear();
    if (WindowWidget* own = WindowWidgetOf(widget)) {
        own->window = nullptr;
    }
    widget->hide();
    WidgetGone();
    // Usually called from a handler inside this very widget: delete it once the event is done.
    // Owned windows are its Qt children and go with it.
    if (m_ownsWidget) {
        widget->deleteLater();
    }
    return TRUE;
}

// Disabling nests. After two calls with FALSE the count is 2; one TRUE leaves it at 1 and the
// controls stay disabled, and the second brings it to 0 and enables them. A TRUE without an
// earlier FALSE changes nothing.
BOOL CWnd::EnableWindow(BOOL enable) {
    BOOL wasDisabled = m_disableCount > 0 ? TRUE : FALSE;
    if (!m_widget) {
        return wasDisabled;
    }
    if (!enable) {
        if (m_disableCount++ == 0) {
            // Only the window's own controls: its owned windows (boxes, prompts) stay usable.
            for (QObject* child : m_widget->children()) {
                auto* control = qobject_cast<QWidget*>(child);
                // Controls that were already disabled are not recorded, so enabling the window
                // does not switch them on.
                if (control != nullptr && !control->isWindow() && control->isEnabled()) {
                    control->setEnabled(false);
                    m_disabledChildren.emplace_back(control);
                }
            }
        }
    } else if (m_disableCount > 0 && --m_disableCount == 0) {
        for (const QPointer<QWidget>& control : m_disabledChildren) {
            // Null when the control was deleted while the window was disabled.
            if (control) {
                control->setEnabled(true);
            }
        }
        m_disabledChildren.clear();
    }
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const {
    if (!m_widget) {
        return FALSE;
    }
    // EnableWindow leaves the top-level widget itself enabled in Qt, so for a window the count is
    // what tells; a control asks Qt.
    if (!m_widget->isWindow()) {
        return m_widget->isEnabled() ? TRUE : FALSE;
    }
    return m_disableCount == 0 ? TRUE : FALSE;
}

BOOL CWnd::IsIconic() const {
    return m_widget && m_widget->isMinimized() ? TRUE : FALSE;
}

int CWnd::MessageBox(const char* text, const char* caption, UINT type) {
    return RunMessageBox(this, text, caption, type);
}

// Prefers the CWnd already bound to the control, and otherwise makes a wrapper for that id. Later
// calls find the wrapper through FromWidget. This window owns it and frees it when its widget
// goes, so callers must not keep the pointer longer than that.
CWnd* CWnd::GetDlgItem(int id) const {
    QWidget* control = FindControl(m_widget.data(), id);
    if (control == nullptr) {
        return nullptr;
    }
    if (CWnd* bound = FromWidget(control)) {
        return bound;
    }
    auto& wrapper = m_itemWrappers[id];
    if (!wrapper) {
        wrapper = std::make_unique<CWnd>();
    }
    wrapper->Attach(control);
    return wrapper.get();
}

CMenu* CWnd::GetSystemMenu(BOOL) {
    if (!m_hasSystemMenu || !m_widget) {
        return nullptr;
    }
    // Built on first use and kept; the minimise button hint is read only then.
    if (!m_systemMenu) {
        m_systemMenu =
            CreateSystemMenu(this, (m_widget->windowFlags() & Qt::WindowMinimizeButtonHint) != 0);
    }
    return m_systemMenu.get();
}

void CWnd::OpenSystemMenu(int x, int y) {
    if (CMenu* menu = GetSystemMenu(FALSE)) {
        // popup returns at once and takes screen coordinates.
        menu->GetMenu()->popup(QPoint(x, y));
    }
}

// The icon is stored even without a widget or when null, but the widget's icon changes only with
// both present. A non-null icon has just filled one slot, so if m_bigIcon is null, m_smallIcon is
// not.
HICON CWnd::SetIcon(HICON icon, BOOL bigIcon) {
    HICON& slot = bigIcon ? m_bigIcon : m_smallIcon;
    HICON previous = slot;
    slot = icon;
    if (m_widget && icon != nullptr) {
        // A big icon is shown at any size (taskbar, switcher), so every image goes; a window with
        // only a small one offers the small images. Each image offered is converted and sent to
        // the window system when the window is made.
        m_widget->setWindowIcon(m_bigIcon != nullptr ? m_bigIcon->icon : m_smallIcon->smallIcon);
    }
    return previous;
}

// The origin is always 0, so a 640 × 480 widget gives {0, 0, 640, 480}; without a widget all four
// stay 0.
void CWnd::GetClientRect(LPRECT rect) const {
    if (rect == nullptr) {
        return;
    }
    *rect = {0, 0, 0, 0};
    if (m_widget) {
        rect->right = m_widget->width();
        rect->bottom = m_widget->height();
    }
}

// Null text counts as empty. Controls other than buttons and labels are left unchanged.
void CWnd::SetWindowText(const char* text) {
    if (!m_widget) {
        return;
    }
    QString value = QString::fromUtf8(text != nullptr ? text : "");
    if (m_widget->isWindow()) {
        m_widget->setWindowTitle(value);
    } else if (auto* button = qobject_cast<QAbstractButton*>(m_widget.data())) {
        button->setText(value);
    } else if (auto* label = qobject_cast<QLabel*>(m_widget.data())) {
        label->setText(value);
    }
}
