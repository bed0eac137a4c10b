// CDialog: building from a template, the modal run in a nested loop, the dialog keys, help.
#include "windowing/dialog.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QObject>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

#include "system/session_end.h"
#include "system/translate.h"
#include "windowing/app.h"
#include "windowing/controls.h"
#include "windowing/dialog_template.h"
#include "windowing/resources.h"
#include "windowing/win_types.h"
#include "windowing/window_widget.h"

namespace {

// Not owned; set only while CDialog::OnHelp runs.
CDialog* g_helpDialog = nullptr;

// The layer's top-level windows are plain widgets, which a screen reader would call a "client";
// they are dialogs.
QAccessibleInterface* DialogAccessible(const QString&, QObject* object) {
    // Qt asks the factory about objects of many kinds; nullptr leaves the object to the other
    // factories.
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget != nullptr && widget->isWindow() && WindowWidgetOf(widget) != nullptr) {
        return new QAccessibleWidget(widget, QAccessible::Dialog);
    }
    return nullptr;
}

void InstallDialogAccessibility() {
    // The initialiser of a static local runs once, so the factory is installed once however many
    // dialogs are created.
    static const bool installed = [] {
        QAccessible::installFactory(DialogAccessible);
        return true;
    }();
    (void)installed;
}

// In the middle of the free area of the owner's screen, or the primary one.
void CentreWindow(QWidget* widget, QWidget* ownerWidget) {
    QScreen* screen = ownerWidget != nullptr && ownerWidget->screen() != nullptr
                          ? ownerWidget->screen()
                          : QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        // The layout fits the area, so the centred window lies inside it.
        QRect area = screen->availableGeometry();
        widget->move(area.x() + std::max(0, (area.width() - widget->width()) / 2),
                     area.y() + std::max(0, (area.height() - widget->height()) / 2));
    }
}

}  // namespace

// DoDataExchange runs on each UpdateData, in both directions, but the binding is made only while
// the control has no widget; later passes leave it alone.
void DDX_Control(CDataExchange* pDX, int id, CWnd& control) {
    if (pDX == nullptr || pDX->m_pDlgWnd == nullptr) {
        return;
    }
    if (control.GetWidget() == nullptr) {
        control.SubclassDlgItem(static_cast<UINT>(id), pDX->m_pDlgWnd);
    }
}

// Clicks and the dialog keys both arrive here as WM_COMMAND, so a button and its key end in the
// same handler.
BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
ON_COMMAND(ID_HELP, OnHelp)
END_MESSAGE_MAP()

CDialog::CDialog(UINT templateId, CWnd* parent) : m_pParentWnd(parent), m_templateId(templateId) {}

CDialog::~CDialog() = default;

BOOL CDialog::CreateFromTemplate(const DialogTemplate* dialog, CWnd* owner, bool forModal) {
    if (dialog == nullptr || m_widget) {
        return FALSE;
    }
    QWidget* ownerWidget = owner != nullptr ? owner->GetWidget() : nullptr;
    // An owned window is a Qt child window of its owner: it stays in front of it, has no
    // taskbar entry and is destroyed with it.
    Qt::WindowFlags flags = ownerWidget != nullptr ? Qt::Dialog : Qt::Window;
    flags |= Qt::CustomizeWindowHint;
    if ((dialog->style & WS_CAPTION) == WS_CAPTION) {
        flags |= Qt::WindowTitleHint;
    }
    if (dialog->style & WS_SYSMENU) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    }
    if (dialog->style & WS_MINIMIZEBOX) {
        flags |= Qt::WindowMinimizeButtonHint;
    }
    // Nothing else: the frame offers a maximise button only when the template asks for one.
    if (dialog->style & WS_MAXIMIZEBOX) {
        flags |= Qt::WindowMaximizeButtonHint;
    }
    InstallDialogAccessibility();
    auto* widget = new WindowWidget(this, ownerWidget, flags);
    widget->setWindowTitle(
        QString::fromUtf8(dialog->caption != nullptr ? Translated(dialog->caption) : ""));
    BuildDialogWidgets(*dialog, widget, this);
    if (dialog->style & DS_CENTER) {
        CentreWindow(widget, ownerWidget);
    }
    m_hasSystemMenu = (dialog->style & WS_SYSMENU) != 0;
    AttachWindow(widget, owner);
    m_ended = false;
    m_result = 0;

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
    return m_widget ? TRUE : FALSE;
}

void CDialog::CenterWindow() {
    if (m_widget) {
        CentreWindow(m_widget.data(), m_owner != nullptr ? m_owner->GetWidget() : nullptr);
    }
}

void CDialog::GotoDlgCtrl(CWnd* control) {
    QWidget* widget = control != nullptr ? control->GetWidget() : nullptr;
    if (m_widget && widget != nullptr && m_widget->isAncestorOf(widget)) {
        widget->setFocus(Qt::TabFocusReason);
    }
}

// Sets the remembered focus again only if no control in the window holds it, so a choice made
// meanwhile stands. It works once per creation, since the pointer is then cleared.
void CDialog::ApplyInitialFocus() {
    QWidget* focus = m_widget ? m_widget->focusWidget() : nullptr;
    if (m_initialFocus && (focus == nullptr || focus == m_widget.data())) {
        m_initialFocus->setFocus(Qt::TabFocusReason);
    }
    m_initialFocus = nullptr;
}

BOOL CDialog::Create(UINT templateId, CWnd* owner) {
    m_templateId = templateId;
    if (owner == nullptr) {
        owner = AfxGetMainWnd();
    }
    // The main window may be this very dialog or have no widget; the dialog then opens without an
    // owner.
    if (owner == this || (owner != nullptr && owner->GetWidget() == nullptr)) {
        owner = nullptr;
    }
    return CreateFromTemplate(FindDialogTemplate(templateId), owner, false);
}

intptr_t CDialog::DoModal() {
    if (AfxIsSessionEnding()) {
        return -1;  // the program is ending: nothing opens any more
    }
    CWnd* owner = m_pParentWnd != nullptr ? m_pParentWnd : AfxGetMainWnd();
    if (owner == this || (owner != nullptr && owner->GetWidget() == nullptr)) {
        owner = nullptr;
    }
    if (!CreateFromTemplate(FindDialogTemplate(m_templateId), owner, true)) {
        return -1;
    }
    // The owner's widget can be destroyed while the loop runs. The QPointer then turns null, and
    // the test after the loop stops before it touches the owner.
    QPointer<QWidget> ownerWidget = owner != nullptr ? owner->GetWidget() : nullptr;
    if (ownerWidget) {
        owner->EnableWindow(FALSE);
    }
    QEventLoop loop;
    if (!m_ended && m_widget) {
        // Points at a local variable, so it is valid only until exec() returns and is reset right
        // after. EndDialog and IsModal depend on it.
        m_modalLoop = &loop;
        ShowWindow(SW_SHOWNORMAL);
        loop.exec();
        m_modalLoop = nullptr;
    }
    if (ownerWidget && owner->GetWidget() == ownerWidget) {
        // Enabled before it is activated, because a disabled widget cannot take the keyboard
        // focus.
        owner->EnableWindow(TRUE);
        ownerWidget->activateWindow();
    }
    // The loop has returned, so no event of the widget is on the stack: delete it now, and with
    // it the windows it owns.
    if (QWidget* widget = m_widget.data()) {
        widget->hide();
        if (WindowWidget* own = WindowWidgetOf(widget)) {
            // The order matters: the widget's pointer back to this object is cleared and the
            // connection cut, then WidgetGone is called directly, and only then is the widget
            // deleted through the local pointer.
            own->window = nullptr;
        }
        QObject::disconnect(m_goneConnection);
        WidgetGone();
        delete widget;
    }
    // Still the 0 set at creation if the loop ended without EndDialog.
    return m_result;
}

// Deletes nothing, so a handler running inside the dialog can finish: quit() lets the loop return,
// and DoModal then deletes the widget. A modeless dialog keeps its hidden widget, and a new Create
// fails while that exists.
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

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
    CDataExchange exchange(this, saveAndValidate);
    DoDataExchange(&exchange);
    return TRUE;
}

void CDialog::OnOK() {
    // The controls are read before the dialog ends, so the members are up to date when DoModal
    // returns.
    UpdateData(TRUE);
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

void CDialog::OnHelp() {
    if (CWinApp* app = AfxGetApp()) {
        // Help may open a dialog that is itself asked for help; restoring the earlier value lets
        // such calls nest.
        CDialog* saved = g_helpDialog;
        g_helpDialog = this;
        app->OnHelp();
        g_helpDialog = saved;
    }
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        // A dialog's close box is its Cancel.
        SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED));
        return 0;
    }
    return CWnd::DefWindowProc(message, wParam, lParam);
}

BOOL CDialog::HandleDialogKey(int qtKey) {
    switch (qtKey) {
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            // The window's own focus widget: the key reached this window, active or not.
            auto* focused = qobject_cast<QPushButton*>(m_widget->focusWidget());
            // A focused button wins over the default one, so Enter on Cancel cancels.
            if (focused != nullptr && focused->isEnabled()) {
                focused->click();
                return TRUE;
            }
            for (QObject* child : m_widget->children()) {
                auto* button = qobject_cast<QPushButton*>(child);
                // Hidden or disabled default buttons are passed over, and only direct children of
                // the window are searched.
                if (button != nullptr && IsDefaultPushButton(button) && button->isEnabled() &&
                    button->isVisible()) {
                    button->click();
                    return TRUE;
                }
            }
            // Reached even when the dialog has no OK button, so OnOK must cope with that.
            SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED));
            return TRUE;
        }
        case Qt::Key_Escape:
            SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED));
            return TRUE;
        case Qt::Key_F1:
            // Only F1 alone is help; the modifiers are those of the key being handled.
            if (QGuiApplication::keyboardModifiers() &
                (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) {
                return FALSE;
            }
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
    // Gives nullptr when the active window is not a CDialog.
    return dynamic_cast<CDialog*>(CWnd::FromWidget(QApplication::activeWindow()));
}
