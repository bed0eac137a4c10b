// CMenu on a QMenu, the system menu's first entries, and the Alt+Space key filter.
#include "windowing/menu.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPoint>
#include <QVariant>

#include "system/translate.h"
#include "windowing/window.h"
#include "windowing/window_widget.h"

namespace {

class SystemMenuKey : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* target, QEvent* event) override;
};

// The filter sits on the application, so events for all its objects pass through here. The cheap
// tests on the event type and isWidgetType() come first, and the cast to QWidget below relies on
// the second.
bool SystemMenuKey::eventFilter(QObject* target, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !target->isWidgetType()) {
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Space || !(key->modifiers() & Qt::AltModifier)) {
        return false;
    }
    WindowWidget* window = WindowWidgetOf(static_cast<QWidget*>(target)->window());
    // Null when the top-level widget is no WindowWidget or has no CWnd behind it; the key then
    // goes on to its target as usual.
    if (window == nullptr || window->window == nullptr) {
        return false;
    }
    // A disabled window, such as the owner of an open message box, opens no menu, yet the key is
    // still swallowed.
    if (window->window->IsWindowEnabled()) {
        QPoint corner = window->mapToGlobal(QPoint(0, 0));
        window->window->OpenSystemMenu(corner.x(), corner.y());
    }
    return true;
}

}  // namespace

CMenu::CMenu(CWnd* window) : m_window(window), m_menu(std::make_unique<QMenu>()) {}

CMenu::~CMenu() = default;

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, const char* text) {
    // Tested before the text, since a separator comes without one.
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
    // The action is also the connection's context, so the connection ends with it. The lambda
    // holds the bare window pointer, so the window must outlive the menu's entries.
    QObject::connect(action, &QAction::triggered, action,
                     [window, id] { window->HandleWidgetEvent(WM_SYSCOMMAND, id, 0); });
    return TRUE;
}

int CMenu::GetMenuItemCount() const {
    // Separators are actions too: a fresh system menu counts 3 with a minimise box and 1 without.
    return static_cast<int>(m_menu->actions().size());
}

std::unique_ptr<CMenu> CreateSystemMenu(CWnd* window, bool minimizeBox) {
    auto menu = std::make_unique<CMenu>(window);
    if (minimizeBox) {
        menu->AppendMenu(MF_STRING, SC_MINIMIZE,
                         Translated(QT_TRANSLATE_NOOP("Plumwick", "Mi&nimize")));
        menu->AppendMenu(MF_SEPARATOR);
    }
    menu->AppendMenu(MF_STRING, SC_CLOSE,
                     Translated(QT_TRANSLATE_NOOP("Plumwick", "&Close\tAlt+F4")));
    return menu;
}

void InstallSystemMenuKey() {
    // Owned by the application, so it goes when the application does.
    static SystemMenuKey* filter = [] {
        // The static's initialiser runs once, so later calls install no second filter. The
        // application object must exist before the first call.
        auto* key = new SystemMenuKey(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(key);
        return key;
    }();
    (void)filter;
}
