/*
 * Raises windows and talks to the session bus for notifications and taskbar progress. Both bus
 * functions return quietly when no bus is found. A notification's action takes the longest path:
 * the Notify call goes out without waiting, the reply brings the id chosen by the server, the
 * callback is stored under that id, and a later ActionInvoked signal looks it up and runs it. One
 * listener object, shared by all notifications, holds these callbacks until their notifications
 * close.
 */
#include "windowing/desktop.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMap>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>
#include <QWindow>
#include <map>
#include <utility>

#include "system/module.h"
#include "windowing/app.h"
#include "windowing/window.h"

namespace {

const char* const kNotifyService = "org.freedesktop.Notifications";
const char* const kNotifyPath = "/org/freedesktop/Notifications";
const char* const kNotifyInterface = "org.freedesktop.Notifications";
const char* const kActionKey = "default";

// The actions of the notifications still open, by the id the server gave them.
class CNotificationActions : public QObject {
    Q_OBJECT

  public:
    explicit CNotificationActions(QObject* parent) : QObject(parent) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.connect(kNotifyService, kNotifyPath, kNotifyInterface, "ActionInvoked", this,
                    SLOT(Invoked(uint, QString)));
        bus.connect(kNotifyService, kNotifyPath, kNotifyInterface, "NotificationClosed", this,
                    SLOT(Closed(uint, uint)));
    }
    void Add(uint id, std::function<void()> action) { m_actions[id] = std::move(action); }

  public slots:
    void Invoked(uint id, const QString&) {
        // An id without an entry is ignored, such as that of a notification already closed.
        auto found = m_actions.find(id);
        if (found != m_actions.end()) {
            std::function<void()> action = found->second;  // the action may close it
            action();
        }
    }
    void Closed(uint id, uint) { m_actions.erase(id); }

  private:
    std::map<uint, std::function<void()>> m_actions;
};

// Created on first use and owned by the application object, which must therefore exist by then;
// the pointer must not be used once the application object is destroyed.
CNotificationActions* Actions() {
    static CNotificationActions* actions = new CNotificationActions(QCoreApplication::instance());
    return actions;
}

// A session bus to talk to: the address the session gives, else the user's bus beside the runtime
// folder. Without one Qt D-Bus is not even started, so a session without a bus runs no thread for
// it.
bool SessionBusThere() {
    if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")) {
        return true;
    }
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // With XDG_RUNTIME_DIR set to /run/user/1000 this looks for /run/user/1000/bus. Only existence
    // is tested, so callers still check isConnected().
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

QString AppIcon() {
    CWinApp* app = AfxGetApp();
    return app != nullptr && app->m_pszDesktopId != nullptr
               ? QString::fromLatin1(app->m_pszDesktopId)
               : QString();
}

}  // namespace

void BringWindowForward(CWnd* window) {
    QWidget* widget = window != nullptr ? window->GetWidget() : nullptr;
    if (widget == nullptr) {
        return;
    }
    // show() alone would leave a minimised window minimised, hence showNormal() for that case.
    if (widget->isMinimized()) {
        widget->showNormal();
    } else {
        widget->show();
    }
    widget->raise();
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        QApplication::alert(widget);  // a compositor gives the focus only to what the user chose
    } else {
        widget->activateWindow();
    }
}

void ShowDesktopNotification(const char* summary, const char* body, const char* actionLabel,
                             std::function<void()> onAction) {
    if (!SessionBusThere()) {
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    // All three parts are needed: a missing or empty label, or an empty function, gives a plain
    // notification.
    const bool hasAction = actionLabel != nullptr && *actionLabel != '\0' && onAction;
    QStringList actions;
    if (hasAction) {
        // The list alternates key and label. The key "default" stands for choosing the
        // notification itself.
        actions << QString::fromLatin1(kActionKey) << QString::fromUtf8(actionLabel);
        Actions();  // listening before the notification can be answered
    }
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), AppIcon());
    QDBusMessage call =
        QDBusMessage::createMethodCall(kNotifyService, kNotifyPath, kNotifyInterface, "Notify");
    // Argument order and types are fixed by the Notify method, hence the explicit uint and int: 0
    // replaces no earlier notification, and -1 leaves the display time to the server.
    call << QString::fromUtf8(AfxGetAppName()) << uint(0) << AppIcon() << QString::fromUtf8(summary)
         << QString::fromUtf8(body != nullptr ? body : "") << actions << hints << int(-1);
    // Never waited for: a desktop without a server answers with an error, which changes nothing.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), Actions());
    // The reply is delivered through the event loop, so connecting after the call misses nothing.
    // An error reply stores no callback.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [hasAction, onAction = std::move(onAction)](QDBusPendingCallWatcher* done) {
                         QDBusPendingReply<uint> reply = *done;
                         if (hasAction && reply.isValid()) {
                             Actions()->Add(reply.value(), onAction);
                         }
                         // The watcher is still emitting its signal here, so it is deleted later
                         // rather than at once.
                         done->deleteLater();
                     });
}

void SetTaskbarProgress(double progress, bool progressVisible, int count) {
    if (!SessionBusThere()) {
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The signal names its taskbar entry by desktop id, so without an id there is nothing to
    // update.
    const QString id = AppIcon();
    if (!bus.isConnected() || id.isEmpty()) {
        return;
    }
    QDBusMessage update = QDBusMessage::createSignal(
        QStringLiteral("/com/canonical/unity/launcherentry/plumwick"),
        QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    QVariantMap properties;
    // Clamped to 0 to 1: 1.3 is sent as 1.0 and -0.2 as 0.0.
    properties.insert(QStringLiteral("progress"), progress < 0   ? 0.0
                                                  : progress > 1 ? 1.0
                                                                 : progress);
    properties.insert(QStringLiteral("progress-visible"), progressVisible);
    properties.insert(QStringLiteral("count"), qint64(count > 0 ? count : 0));
    properties.insert(QStringLiteral("count-visible"), count > 0);
    update << QStringLiteral("application://%1.desktop").arg(id) << properties;
    bus.send(update);
}

#include "desktop.moc"
