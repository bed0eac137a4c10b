#include "windowing/desktop.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>
#include <QVariantMap>
#include <QWidget>
#include <algorithm>

#include "windowing/app.h"
#include "windowing/wayland_globals.h"
#include "windowing/window.h"
#include "windowing/x11_activation.h"

namespace {

constexpr int kTaskbarGapMs = 250;

struct TaskbarState {
    double progress = 0;
    bool progressVisible = false;
    int count = 0;
    bool operator==(const TaskbarState&) const = default;
};

void SendTaskbarState(const TaskbarState& state) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString id = QString::fromStdString(DesktopEntryId());
    if (!bus.isConnected() || id.isEmpty()) {
        return;
    }
    QDBusMessage update = QDBusMessage::createSignal(
        QStringLiteral("/com/canonical/unity/launcherentry/plumwick"),
        QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    QVariantMap properties;
    properties.insert(QStringLiteral("progress"), state.progress);
    properties.insert(QStringLiteral("progress-visible"), state.progressVisible);
    properties.insert(QStringLiteral("count"), qint64(state.count));
    properties.insert(QStringLiteral("count-visible"), state.count > 0);
    update << QStringLiteral("application://%1.desktop").arg(id) << properties;
    bus.send(update);
}

// The taskbar hears the newest state a few times a second: a dock redraws on every signal.
class CTaskbar {
  public:
    void Set(const TaskbarState& state) {
        if (m_timer && m_timer->isActive() && m_wanted.progressVisible && !state.progressVisible) {
            Send();  // the last progress is seen before the bar goes
        }
        m_wanted = state;
        if (!m_timer) {
            m_timer = new QTimer(QCoreApplication::instance());
            m_timer->setSingleShot(true);
            QObject::connect(m_timer, &QTimer::timeout, [this] { Send(); });
        }
        if (!m_timer->isActive()) {
            const qint64 since = m_sent.isValid() ? m_sent.elapsed() : kTaskbarGapMs;
            // A moment's changes (one file done, the next begun) go out merged.
            m_timer->start(static_cast<int>(std::max<qint64>(0, kTaskbarGapMs - since)));
        }
    }

  private:
    void Send() {
        if (m_anySent && m_wanted == m_last) {
            return;
        }
        SendTaskbarState(m_wanted);
        m_last = m_wanted;
        m_anySent = true;
        m_sent.start();
    }

    QTimer* m_timer = nullptr;
    QElapsedTimer m_sent;
    TaskbarState m_wanted;
    TaskbarState m_last;
    bool m_anySent = false;
};

bool OnWayland() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

}  // namespace

std::string DesktopEntryId() {
    CWinApp* app = AfxGetApp();
    return app != nullptr && app->m_pszDesktopId != nullptr ? app->m_pszDesktopId : std::string();
}

void BringWindowForward(CWnd* window, const std::string& activationToken) {
    QWidget* widget = window != nullptr ? window->GetWidget() : nullptr;
    if (widget == nullptr) {
        return;
    }
    if (OnWayland() && !CompositorOffers("xdg_activation_v1")) {
        // A compositor without activation puts a newly shown window in front; this runs only
        // for a user's own request (a second start, a notification's action).
        widget->hide();
        widget->showNormal();
        return;
    }
    if (widget->isMinimized()) {
        widget->showNormal();
    } else {
        widget->show();
    }
    widget->raise();
    if (!OnWayland()) {
        if (!ActivateWithStartId(widget, activationToken)) {
            widget->activateWindow();
        }
        return;
    }
    if (activationToken.empty()) {
        QApplication::alert(widget);  // a compositor gives the focus only to what the user chose
        return;
    }
    // Qt's Wayland shell hands the compositor the token it finds here on the next activation.
    qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(activationToken));
    widget->activateWindow();
    qunsetenv("XDG_ACTIVATION_TOKEN");  // used once; nothing the program starts may reuse it
}

void SetTaskbarProgress(double progress, bool progressVisible, int count) {
    if (!SessionBusThere()) {
        return;
    }
    static CTaskbar taskbar;
    taskbar.Set({progress < 0   ? 0.0
                 : progress > 1 ? 1.0
                                : progress,
                 progressVisible, count > 0 ? count : 0});
}
