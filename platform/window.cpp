/*
 * Runs a Win32-style window and dialog model on Qt widgets. Key, mouse, paint and close events
 * arrive at WindowWidget, which turns them into calls on its CWnd; WindowProc tries the message
 * maps and falls back to DefWindowProc. Widget and CWnd point at each other, so teardown has to
 * cut both links before one side goes. Modal dialogs and message boxes run a nested QEventLoop
 * while a counted disable holds back the owner's input. CDialog builds its widgets from a
 * template, then lets OnInitDialog bind the controls, then chooses the first focus.
 */
#include "platform/window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

#include "platform/app.h"
#include "platform/controls.h"
#include "platform/dialog_template.h"
#include "platform/files.h"
#include "platform/icon_handle.h"

namespace {

// The property holds the address of the CWnd as a quintptr, so a plain control widget can be
// traced back to its CWnd by FromWidget, not just a WindowWidget.
const char* const kWindowProperty = "plumwickWindow";

// Non-null only while CDialog::OnHelp is running; AfxGetHelpDialog reads it.
CDialog* g_helpDialog = nullptr;

// Alt+Space opens the system menu of the window that has the key, whichever control has the
// focus; a push button would otherwise take the space bar as its own.
class SystemMenuKey : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* target, QEvent* event) override;
};

// The function-local static installs the filter on the first call and makes later calls do
// nothing, so the WindowWidget constructor can call this each time. The application object must
// exist by then.
void InstallSystemMenuKey() {
    // Owned by the application, so it goes when the application does.
    static SystemMenuKey* filter = [] {
        auto* key = new SystemMenuKey(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(key);
        return key;
    }();
    (void)filter;
}

// The top-level widget of a window. Input goes to its CWnd, which may be gone already.
class WindowWidget : public QWidget {
  public:
    WindowWidget(CWnd* window, QWidget* parent, Qt::WindowFlags flags)
        : QWidget(parent, flags), window(window) {
        InstallSystemMenuKey();
    }

    CWnd* window;

  protected:
    // Qt passes a key on to the parent when the focused control ignores it, so the control gets
    // first refusal. IsWindowEnabled is also what guarantees a non-null m_widget, which
    // HandleDialogKey dereferences.
    void keyPressEvent(QKeyEvent* event) override {
        auto* dialog = dynamic_cast<CDialog*>(window);
        if (dialog != nullptr && dialog->IsWindowEnabled() &&
            dialog->HandleDialogKey(event->key())) {
            event->accept();
            return;
        }
        QWidget::keyPressEvent(event);
    }

    // An accepted close event would make Qt hide the widget on its own. While the window is
    // disabled, for example under a message box, the request is dropped.
    void closeEvent(QCloseEvent* event) override {
        // The window manager's close button: the window decides through WM_CLOSE.
        event->ignore();
        if (window != nullptr && window->IsWindowEnabled()) {
            window->SendMessage(WM_CLOSE);
        }
    }

    // WM_PAINT is sent at once rather than posted, because a QPainter may only be opened on a
    // widget during its paintEvent. A CPaintDC in the handler relies on that.
    void paintEvent(QPaintEvent*) override {
        if (window != nullptr) {
            window->SendMessage(WM_PAINT);
        }
    }

    // A right click on bare background or on a label opens the system menu. Over another kind of
    // child the press gets the normal QWidget treatment.
    void mousePressEvent(QMouseEvent* event) override {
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

    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        if (window != nullptr) {
            window->ApplyInitialFocus();
        }
    }
};

WindowWidget* WindowWidgetOf(QWidget* widget) {
    return dynamic_cast<WindowWidget*>(widget);
}

// Installed on the application, this sees the key before the target widget does. Returning true
// swallows it, which also happens for a disabled window: the menu stays shut, but the focused
// button must not get the space. Windows that are not a WindowWidget, such as message boxes, keep
// their own handling.
bool SystemMenuKey::eventFilter(QObject* target, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !target->isWidgetType()) {
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Space || !(key->modifiers() & Qt::AltModifier)) {
        return false;
    }
    WindowWidget* window = WindowWidgetOf(static_cast<QWidget*>(target)->window());
    if (window == nullptr || window->window == nullptr) {
        return false;
    }
    if (window->window->IsWindowEnabled()) {
        QPoint corner = window->mapToGlobal(QPoint(0, 0));
        window->window->OpenSystemMenu(corner.x(), corner.y());
    }
    return true;
}

}  // namespace

// --- icon sizes ----------------------------------------------------------------------------

int GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXICON:
        case SM_CYICON:
            return 32;
        case SM_CXSMICON:
        case SM_CYSMICON:
            return 16;
        default:
            return 0;
    }
}

// --- painting --------------------------------------------------------------------------------

BOOL CDC::DrawIcon(int x, int y, HICON icon) {
    if (m_painter == nullptr || icon == nullptr) {
        return FALSE;
    }
    m_painter->drawPixmap(x, y, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON),
                          icon->image32);
    return TRUE;
}

CPaintDC::CPaintDC(CWnd* window)
    : CDC(window != nullptr && window->GetWidget() != nullptr ? new QPainter(window->GetWidget())
                                                              : nullptr) {}

// The painter was allocated in the constructor and CDC does not delete it, so it has to end here,
// before the paint event returns. With no window it is null and the delete does nothing.
CPaintDC::~CPaintDC() {
    delete m_painter;
}

// --- system menu -----------------------------------------------------------------------------

CMenu::CMenu(CWnd* window) : m_window(window), m_menu(new QMenu) {}

CMenu::~CMenu() {
    delete m_menu;
}

// The separator test comes first because a separator has no text; an ordinary entry without text
// is refused. The lambda keeps a raw CWnd pointer, so the menu must not outlive its window. CWnd
// meets this by owning its system menu.
BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, const char* text) {
    if (flags & MF_SEPARATOR) {
        m_menu->addSeparator();
        return TRUE;
    }
    if (text == nullptr) {
        return FALSE;
    }
    QAction* action = m_menu->addAction(QString::fromLocal8Bit(text));
    action->setData(QVariant::fromValue<qulonglong>(id));
    CWnd* window = m_window;
    QObject::connect(action, &QAction::triggered, action,
                     [window, id] { window->HandleWidgetEvent(WM_SYSCOMMAND, id, 0); });
    return TRUE;
}

// Separators count too: a system menu with Minimize, separator and Close gives 3, one with just
// Close gives 1.
int CMenu::GetMenuItemCount() const {
    return static_cast<int>(m_menu->actions().size());
}

// --- CWnd ------------------------------------------------------------------------------------

const AFX_MSGMAP CWnd::s_noEntries = {
    nullptr, [] {
        // A table holding nothing but the End entry. OnWndMsg finds no match here and, with no
        // base map either, stops its walk.
        static const AFX_MSGMAP_ENTRY end[] = {{AfxSig::End, 0, 0, 0, nullptr}};
        return end;
    }()};

CWnd::CWnd() = default;

// The wrappers go first, while the child widgets whose properties they clear still exist. The
// destroyed connection is cut before the widget is deleted, so WidgetGone cannot run on a
// half-destroyed object. A widget built by a dialog is deleted here; one taken over by Attach is
// left to its parent.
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
        // Another CWnd may have attached to the same widget since, as when DDX_Control binds a
        // control that GetDlgItem had wrapped. Its entry must survive, so the property is cleared
        // only if it still names this object.
        if (widget->property(kWindowProperty).value<quintptr>() ==
            reinterpret_cast<quintptr>(this)) {
            widget->setProperty(kWindowProperty, QVariant());
        }
        if (m_ownsWidget) {
            delete widget;
        }
    }
}

CWnd* CWnd::FromWidget(QWidget* widget) {
    if (widget == nullptr) {
        return nullptr;
    }
    // An unset property reads as 0, so a widget without a CWnd gives nullptr.
    return reinterpret_cast<CWnd*>(widget->property(kWindowProperty).value<quintptr>());
}

void CWnd::AttachWindow(QWidget* widget, CWnd* owner) {
    m_widget = widget;
    m_owner = owner;
    m_ownsWidget = true;
    widget->setProperty(kWindowProperty, QVariant::fromValue(reinterpret_cast<quintptr>(this)));
    m_hWnd = AttachNoticeTarget(this);
    // The widget can be destroyed by Qt together with its owner; this keeps the CWnd from holding
    // a dead handle. The connection has no receiver object, so Qt does not drop it when the CWnd
    // dies, and the destructor must disconnect it.
    m_goneConnection = QObject::connect(widget, &QObject::destroyed, [this] { WidgetGone(); });
}

// An earlier binding is dropped first, so the object holds one notice handle and one destroyed
// connection at a time. m_ownsWidget is false because the control belongs to its dialog's widget
// tree.
void CWnd::Attach(QWidget* widget, int controlId) {
    Detach();
    m_widget = widget;
    m_controlId = controlId;
    m_ownsWidget = false;
    widget->setProperty(kWindowProperty, QVariant::fromValue(reinterpret_cast<quintptr>(this)));
    m_hWnd = AttachNoticeTarget(this);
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
    Attach(control, static_cast<int>(id));
    return TRUE;
}

// Returns the object to its windowless state, whether Qt destroyed the widget or DestroyWindow and
// DoModal are about to. The disable count is reset too, so a widget created later starts out
// enabled.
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

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Handlers send further messages, so calls nest. Saving the message being handled lets Default
    // still pass on the outer one after an inner SendMessage returns. m_current is written after
    // the handler is done, so a handler must not delete its own CWnd.
    Current saved = m_current;
    m_current = {message, wParam, lParam};
    LRESULT result = 0;
    if (message == WM_COMMAND) {
        if (!OnCommand(wParam, lParam)) {
            result = DefWindowProc(message, wParam, lParam);
        }
    } else if (!OnWndMsg(message, wParam, lParam, &result)) {
        result = DefWindowProc(message, wParam, lParam);
    }
    m_current = saved;
    return result;
}

// Walks from the most derived map to the bases and stops at the first match, which is how a
// derived entry overrides a base one. A command entry needs both halves of wParam:
// MAKEWPARAM(IDOK, BN_CLICKED) matches an entry with id IDOK and code BN_CLICKED.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
         map = map->getBaseMap ? map->getBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* entry = map->entries; entry->kind != AfxSig::End; ++entry) {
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

// The handler's return value is dropped, so WindowProc returns 0 for a command that was handled
// here.
BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    LRESULT ignored = 0;
    return OnWndMsg(WM_COMMAND, wParam, lParam, &ignored);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SYSCOMMAND:
            // Windows reserves the low four bits of a system command for its own use, so they are
            // masked off before comparing: 0xF063 & 0xFFF0 is 0xF060.
            switch (wParam & 0xFFF0) {
                case SC_CLOSE:
                    // Sent through SendMessage rather than destroying directly, so that a WM_CLOSE
                    // map entry or the CDialog override gets its say.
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
            if (CDC* dc = CDC::FromHandle(reinterpret_cast<HDC>(wParam));
                dc != nullptr && dc->GetPainter() != nullptr && m_widget) {
                dc->GetPainter()->fillRect(m_widget->rect(), m_widget->palette().window());
            }
            return 1;
        case WM_QUERYDRAGICON:
            return reinterpret_cast<LRESULT>(m_bigIcon);
        default:
            (void)lParam;
            return 0;
    }
}

// Repeats the default handling with the parameters of the message now in WindowProc, so a handler
// can hand on without knowing them.
LRESULT CWnd::Default() {
    return DefWindowProc(m_current.message, m_current.wParam, m_current.lParam);
}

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

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return PostMessageA(m_hWnd, message, wParam, lParam);
}

// Entry point for input coming from widgets and menus. Unlike SendMessage it drops the message
// when the window is gone or disabled, so a system menu left open cannot act on a window that has
// since been disabled.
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
        default:  // SW_SHOWNORMAL, SW_RESTORE
            m_widget->showNormal();
            // Only a top-level widget can be raised and activated as a window; a control is just
            // shown.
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

// Cuts the links before the widget dies. The back pointer is cleared before hide(), so events
// still on their way find no CWnd, and WidgetGone drops the handle at once although the widget
// lives until its deferred delete. Returns FALSE when there is no window, so a second call is
// harmless.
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

// Disabling is counted, because a modal dialog and a message box may hold the same window. With
// two holds the count is 2; the first release leaves 1 and the controls stay disabled, the second
// reaches 0 and wakes them. An extra enable at 0 changes nothing.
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
                // Controls that were already disabled are not recorded, so the final enable does
                // not switch on something the program had turned off itself.
                if (control != nullptr && !control->isWindow() && control->isEnabled()) {
                    control->setEnabled(false);
                    m_disabledChildren.emplace_back(control);
                }
            }
        }
    } else if (m_disableCount > 0 && --m_disableCount == 0) {
        for (const QPointer<QWidget>& control : m_disabledChildren) {
            // A control may have been deleted in the meantime; its QPointer is then null.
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
    // A top-level widget is never disabled in Qt terms here, since that would also disable its
    // owned windows. Its state is the count, while a control answers with Qt's own flag.
    if (!m_widget->isWindow()) {
        return m_widget->isEnabled() ? TRUE : FALSE;
    }
    return m_disableCount == 0 ? TRUE : FALSE;
}

BOOL CWnd::IsIconic() const {
    return m_widget && m_widget->isMinimized() ? TRUE : FALSE;
}

// The low hex digit of `type` selects the buttons and the next one the icon, hence the masks 0xF
// and 0xF0. The box is non-modal for Qt; blocking comes from EnableWindow on the owner, which
// leaves other windows usable.
int CWnd::MessageBox(const char* text, const char* caption, UINT type) {
    QPointer<QWidget> owner = m_widget;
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
        // Escape or the box's close button counts as No.
        box->setEscapeButton(no);
    } else {
        ok = box->addButton(QMessageBox::Ok);
        box->setDefaultButton(ok);
        box->setEscapeButton(ok);
    }

    QEventLoop loop;
    QObject::connect(box.data(), &QDialog::finished, &loop, &QEventLoop::quit);
    // The box is a child of the owner and can be destroyed with it, without finished being
    // emitted. This second connection still ends the loop.
    QObject::connect(box.data(), &QObject::destroyed, &loop, &QEventLoop::quit);
    QWidget* focusBefore = owner ? owner->focusWidget() : nullptr;
    QPointer<QWidget> restoreFocus = focusBefore;
    if (owner) {
        EnableWindow(FALSE);
    }
    box->show();
    box->raise();
    box->activateWindow();
    loop.exec();

    // The answer when no Yes click is found, including when the box was destroyed unanswered: No
    // for a question, OK otherwise.
    int result = (type & 0xF) == MB_YESNO ? IDNO : IDOK;
    if (box) {
        QAbstractButton* clicked = box->clickedButton();
        if (clicked != nullptr && clicked == yes) {
            result = IDYES;
        }
        delete box.data();
    }
    // The owner is tested first because a widget deleted during the loop may mean this CWnd is
    // gone too, and m_widget must then not be read. The comparison also skips a window that was
    // destroyed and only awaits its deferred delete.
    if (owner && m_widget == owner) {
        EnableWindow(TRUE);
        if (owner->isVisible()) {
            owner->activateWindow();
            if (restoreFocus) {
                restoreFocus->setFocus();
            }
        }
    }
    return result;
}

// A control bound to a member gives that member. Otherwise a plain CWnd is made, kept in
// m_itemWrappers and found again through the widget property on the next call. The window owns it,
// so the pointer is good only while the window exists and callers must not delete it.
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
    wrapper->Attach(control, id);
    return wrapper.get();
}

CMenu* CWnd::GetSystemMenu(BOOL) {
    if (!m_hasSystemMenu || !m_widget) {
        return nullptr;
    }
    // Built on first use and then kept, so entries added by the program remain. Qt shows the text
    // after the tab as a shortcut hint.
    if (!m_systemMenu) {
        m_systemMenu = std::make_unique<CMenu>(this);
        if (m_widget->windowFlags() & Qt::WindowMinimizeButtonHint) {
            m_systemMenu->AppendMenu(MF_STRING, SC_MINIMIZE, "Mi&nimize");
            m_systemMenu->AppendMenu(MF_SEPARATOR);
        }
        m_systemMenu->AppendMenu(MF_STRING, SC_CLOSE, "&Close\tAlt+F4");
    }
    return m_systemMenu.get();
}

void CWnd::OpenSystemMenu(int x, int y) {
    if (CMenu* menu = GetSystemMenu(FALSE)) {
        menu->GetMenu()->popup(QPoint(x, y));
    }
}

// Returns the handle that was in the slot and deletes nothing. A null icon empties the slot but
// leaves the icon that the widget is showing.
HICON CWnd::SetIcon(HICON icon, BOOL bigIcon) {
    HICON& slot = bigIcon ? m_bigIcon : m_smallIcon;
    HICON previous = slot;
    slot = icon;
    if (m_widget && icon != nullptr) {
        // Both handles carry both images; the window system picks the size it shows.
        m_widget->setWindowIcon(icon->icon);
    }
    return previous;
}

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

// The text goes to the title, the button text or the label text, depending on the widget; other
// controls ignore the call. A null text clears it.
void CWnd::SetWindowText(const char* text) {
    if (!m_widget) {
        return;
    }
    QString value = QString::fromLocal8Bit(text != nullptr ? text : "");
    if (m_widget->isWindow()) {
        m_widget->setWindowTitle(value);
    } else if (auto* button = qobject_cast<QAbstractButton*>(m_widget.data())) {
        button->setText(value);
    } else if (auto* label = qobject_cast<QLabel*>(m_widget.data())) {
        label->setText(value);
    }
}

void CWnd::SetFocus() {
    if (m_widget) {
        m_widget->setFocus(Qt::OtherFocusReason);
    }
}

void DDX_Control(CDataExchange* pDX, int id, CWnd& control) {
    if (pDX == nullptr || pDX->m_pDlgWnd == nullptr) {
        return;
    }
    // UpdateData runs this on each exchange, in OnInitDialog and again in OnOK, so a control
    // already bound is left alone. Once its widget is destroyed GetWidget is null again, and the
    // next showing of the dialog binds it afresh.
    if (control.GetWidget() == nullptr) {
        control.SubclassDlgItem(static_cast<UINT>(id), pDX->m_pDlgWnd);
    }
}

// --- CDialog ---------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
ON_COMMAND(ID_HELP, OnHelp)
END_MESSAGE_MAP()

CDialog::CDialog(UINT templateId, CWnd* parent)
    : m_nIDHelp(templateId), m_pParentWnd(parent), m_templateId(templateId) {}

CDialog::~CDialog() = default;

// The order matters: the controls are built before AttachWindow, and both come before
// OnInitDialog, whose data exchange looks controls up through GetWidget. Returns FALSE for an
// unknown template or when the dialog already has a window.
BOOL CDialog::CreateFromTemplate(const DialogTemplate* dialog, CWnd* owner, bool forModal) {
    if (dialog == nullptr || m_widget) {
        return FALSE;
    }
    QWidget* ownerWidget = owner != nullptr ? owner->GetWidget() : nullptr;
    // An owned window is a Qt child window of its owner: it stays in front of it, has no
    // taskbar entry and is destroyed with it.
    Qt::WindowFlags flags = ownerWidget != nullptr ? Qt::Dialog : Qt::Window;
    // Turns off Qt's default title bar hints, so that just the parts named by the template style
    // are added below.
    flags |= Qt::CustomizeWindowHint;
    // On Windows WS_CAPTION is a combination of two style bits, so the whole mask is compared; a
    // border alone must not give a title bar.
    if ((dialog->style & WS_CAPTION) == WS_CAPTION) {
        flags |= Qt::WindowTitleHint;
    }
    if (dialog->style & WS_SYSMENU) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    }
    if (dialog->style & WS_MINIMIZEBOX) {
        flags |= Qt::WindowMinimizeButtonHint;
    }
    auto* widget = new WindowWidget(this, ownerWidget, flags);
    widget->setWindowTitle(
        QString::fromLocal8Bit(dialog->caption != nullptr ? dialog->caption : ""));
    BuildDialogWidgets(*dialog, widget, this);
    if (dialog->style & DS_CENTER) {
        QScreen* screen = ownerWidget != nullptr && ownerWidget->screen() != nullptr
                              ? ownerWidget->screen()
                              : QGuiApplication::primaryScreen();
        if (screen != nullptr) {
            QRect area = screen->availableGeometry();
            // Half the spare room on each side: in an area 1920 wide starting at x = 0, a dialog
            // 400 wide goes to (1920 - 400) / 2 = 760.
            widget->move(area.x() + (area.width() - widget->width()) / 2,
                         area.y() + (area.height() - widget->height()) / 2);
        }
    }
    m_hasSystemMenu = (dialog->style & WS_SYSMENU) != 0;
    AttachWindow(widget, owner);
    m_ended = false;
    m_result = 0;

    // TRUE asks for the default focus: the first enabled tab-stop item in template order that is
    // not static. FALSE means OnInitDialog has set the focus itself.
    if (OnInitDialog()) {
        for (int i = 0; i < dialog->itemCount; ++i) {
            const DialogItem& item = dialog->items[i];
            QWidget* control = FindControl(widget, item.id);
            if ((item.style & WS_TABSTOP) && item.kind != ControlClass::Static &&
                control != nullptr && control->isEnabled()) {
                m_initialFocus = control;
                control->setFocus(Qt::TabFocusReason);
                break;
            }
        }
    }
    if (m_widget && !forModal && (dialog->style & WS_VISIBLE)) {
        ShowWindow(SW_SHOWNORMAL);
    }
    // OnInitDialog may have destroyed the window, so success is judged by whether the widget is
    // still attached.
    return m_widget ? TRUE : FALSE;
}

// Called from the show event. The remembered control gets the focus unless another one has taken
// it since creation. Clearing m_initialFocus makes this work once, so hiding and showing again
// keeps the user's focus.
void CDialog::ApplyInitialFocus() {
    QWidget* focus = m_widget ? m_widget->focusWidget() : nullptr;
    if (m_initialFocus && (focus == nullptr || focus == m_widget.data())) {
        m_initialFocus->setFocus(Qt::TabFocusReason);
    }
    m_initialFocus = nullptr;
}

BOOL CDialog::Create(UINT templateId, CWnd* owner) {
    m_templateId = templateId;
    m_nIDHelp = templateId;
    if (owner == nullptr) {
        owner = AfxGetMainWnd();
    }
    // The dialog may itself be the main window, and an owner without a widget cannot be a Qt
    // parent; both cases give an unowned window.
    if (owner == this || (owner != nullptr && owner->GetWidget() == nullptr)) {
        owner = nullptr;
    }
    return CreateFromTemplate(FindDialogTemplate(templateId), owner, false);
}

// Creates the window, disables the owner, runs a nested loop until EndDialog quits it, then
// enables the owner again and destroys the widget. The CDialog object survives, so DoModal can be
// called again.
intptr_t CDialog::DoModal() {
    CWnd* owner = m_pParentWnd != nullptr ? m_pParentWnd : AfxGetMainWnd();
    if (owner == this || (owner != nullptr && owner->GetWidget() == nullptr)) {
        owner = nullptr;
    }
    if (!CreateFromTemplate(FindDialogTemplate(m_templateId), owner, true)) {
        return -1;
    }
    QPointer<QWidget> ownerWidget = owner != nullptr ? owner->GetWidget() : nullptr;
    if (ownerWidget) {
        owner->EnableWindow(FALSE);
    }
    QEventLoop loop;
    if (!m_ended && m_widget) {
        m_modalLoop = &loop;
        ShowWindow(SW_SHOWNORMAL);
        loop.exec();
        m_modalLoop = nullptr;
    }
    // The QPointer is null if the owner's widget was deleted during the loop, and `owner` is then
    // not touched. The comparison keeps the enable paired with the widget that was disabled.
    if (ownerWidget && owner->GetWidget() == ownerWidget) {
        owner->EnableWindow(TRUE);
        ownerWidget->activateWindow();
    }
    // The loop has returned, so no event of the widget is on the stack: delete it now, and with
    // it the windows it owns.
    if (QWidget* widget = m_widget.data()) {
        widget->hide();
        if (WindowWidget* own = WindowWidgetOf(widget)) {
            own->window = nullptr;
        }
        QObject::disconnect(m_goneConnection);
        WidgetGone();
        delete widget;
    }
    return m_result;
}

// The result is stored because DoModal returns it after the loop ends. A modeless dialog keeps its
// hidden widget, so Create fails on it until DestroyWindow is called.
void CDialog::EndDialog(int result) {
    m_result = result;
    if (m_modalLoop != nullptr) {
        m_ended = true;
        m_modalLoop->quit();
    }
    if (m_widget) {
        m_widget->hide();
    }
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

// The same DoDataExchange serves both directions; m_bSaveAndValidate tells it which. This version
// always reports TRUE.
BOOL CDialog::UpdateData(BOOL saveAndValidate) {
    CDataExchange exchange(this, saveAndValidate);
    DoDataExchange(&exchange);
    return TRUE;
}

void CDialog::OnOK() {
    UpdateData(TRUE);
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

void CDialog::OnHelp() {
    if (CWinApp* app = AfxGetApp()) {
        // The help handler may open another dialog that asks for help in turn, so the previous
        // value is put back rather than null.
        CDialog* saved = g_helpDialog;
        g_helpDialog = this;
        app->OnHelp();
        g_helpDialog = saved;
    }
}

// Overrides the base default, which would destroy the window. The close button thus travels from
// WM_CLOSE to the IDCANCEL command, OnCancel and EndDialog, so DoModal returns IDCANCEL unless a
// derived class handles it differently.
LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        // A dialog's close box is its Cancel.
        SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED));
        return 0;
    }
    return CWnd::DefWindowProc(message, wParam, lParam);
}

// Enter clicks the focused push button, else a visible and enabled default button, else sends IDOK
// directly. Escape and F1 send their commands without needing a button. Needs a live m_widget,
// which the caller checks.
BOOL CDialog::HandleDialogKey(int qtKey) {
    switch (qtKey) {
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            // The window's own focus widget: the key reached this window, active or not.
            auto* focused = qobject_cast<QPushButton*>(m_widget->focusWidget());
            if (focused != nullptr && focused->isEnabled()) {
                focused->click();
                return TRUE;
            }
            for (QObject* child : m_widget->children()) {
                auto* button = qobject_cast<QPushButton*>(child);
                if (button != nullptr && IsDefaultPushButton(button) && button->isEnabled() &&
                    button->isVisible()) {
                    button->click();
                    return TRUE;
                }
            }
            SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED));
            return TRUE;
        }
        case Qt::Key_Escape:
            SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED));
            return TRUE;
        case Qt::Key_F1:
            SendMessage(WM_COMMAND, MAKEWPARAM(ID_HELP, BN_CLICKED));
            return TRUE;
        default:
            return FALSE;
    }
}

CDialog* AfxGetHelpDialog() {
    if (g_helpDialog != nullptr) {
        return g_helpDialog;
    }
    // Gives nullptr when no window is active or the active one is not a CDialog, so callers must
    // check.
    return dynamic_cast<CDialog*>(CWnd::FromWidget(QApplication::activeWindow()));
}
