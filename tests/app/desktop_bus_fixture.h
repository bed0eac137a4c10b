// The program's desktop on a private session bus: a notification server and a taskbar that
// record what the real program sends them, on Xvfb under a window manager.
#pragma once

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringList>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/app/desktop_session.h"
#include "tests/support/catalogue_server.h"
#include "tests/support/pump.h"
#include "tests/support/scratch.h"

inline constexpr std::chrono::seconds kWait(30);
inline const std::string kMainTitle = "Korvane Games Download Utility";
inline const std::string kPromptTitle = "Plumwick message: Installer Ready";
inline const QString kLauncherUri = QStringLiteral("application://" PLUMWICK_APP_ID ".desktop");

struct Notification {
    uint id;
    QString appName;
    QString icon;
    QString summary;
    QStringList actions;
    QString body;
    uint replacesId;
};

struct LauncherUpdate {
    double progress;
    bool progressVisible;
    qint64 count;
    bool countVisible;
};

// The desktop's side of the bus: what a notification server and a taskbar would be told.
class CRecordingDesktop : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

  public:
    explicit CRecordingDesktop(QDBusConnection bus) : m_bus(bus) {
        m_bus.registerObject("/org/freedesktop/Notifications", this,
                             QDBusConnection::ExportAllSlots);
        m_registered = m_bus.registerService("org.freedesktop.Notifications");
        m_bus.connect(QString(), QString(), "com.canonical.Unity.LauncherEntry", "Update", this,
                      SLOT(Update(QString, QVariantMap)));
    }
    bool Registered() const { return m_registered; }
    // The desktop without a notification server; the taskbar still listens.
    void Withdraw() { m_bus.unregisterService("org.freedesktop.Notifications"); }

    // The user picks a notification's action; a server on Wayland first hands out a token.
    void Invoke(uint id, const QString& action, const QString& token = QString()) {
        if (!token.isEmpty()) {
            QDBusMessage handed =
                QDBusMessage::createSignal("/org/freedesktop/Notifications",
                                           "org.freedesktop.Notifications", "ActivationToken");
            handed << id << token;
            m_bus.send(handed);
        }
        QDBusMessage signal = QDBusMessage::createSignal(
            "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "ActionInvoked");
        signal << id << action;
        m_bus.send(signal);
    }

    std::vector<Notification> notifications;
    std::set<uint> open;       // shown and not closed
    std::vector<uint> closed;  // in the order the program closed them
    std::vector<LauncherUpdate> updates;
    std::vector<QString> otherUris;

  public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& icon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap&, int) {
        const uint id = replacesId != 0 && open.count(replacesId) != 0
                            ? replacesId
                            : static_cast<uint>(notifications.size()) + 1;
        notifications.push_back({id, appName, icon, summary, actions, body, replacesId});
        open.insert(id);
        return id;
    }
    void CloseNotification(uint id) {
        closed.push_back(id);
        if (open.erase(id) != 0) {
            QDBusMessage signal =
                QDBusMessage::createSignal("/org/freedesktop/Notifications",
                                           "org.freedesktop.Notifications", "NotificationClosed");
            signal << id << uint(3);
            m_bus.send(signal);
        }
    }
    QStringList GetCapabilities() { return {QStringLiteral("actions")}; }
    void Update(const QString& uri, const QVariantMap& properties) {
        if (uri != kLauncherUri) {
            otherUris.push_back(uri);
            return;
        }
        updates.push_back(
            {properties.value("progress").toDouble(), properties.value("progress-visible").toBool(),
             properties.value("count").toLongLong(), properties.value("count-visible").toBool()});
    }

  private:
    QDBusConnection m_bus;
    bool m_registered = false;
};

// A bus of the test's own, ended with `daemon`; its address, empty when none came up.
inline QString StartBus(QProcess& daemon) {
    daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    if (!daemon.waitForReadyRead(10000)) {
        return {};
    }
    return QString::fromUtf8(daemon.readLine()).trimmed();
}

class DesktopBus : public ::testing::Test {
  protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()) {
            GTEST_SKIP() << "dbus-daemon is not installed";
        }
        address = StartBus(m_daemon);
        ASSERT_FALSE(address.isEmpty()) << "dbus-daemon gave no address";
        ASSERT_TRUE(xvfb.Start()) << xvfb.Error();
        ASSERT_TRUE(wm.Start(xvfb.Display())) << wm.Error();
        QDBusConnection bus = QDBusConnection::connectToBus(address, "recording-desktop");
        ASSERT_TRUE(bus.isConnected());
        desktop = std::make_unique<CRecordingDesktop>(bus);
        ASSERT_TRUE(desktop->Registered());
    }
    void TearDown() override {
        desktop.reset();
        QDBusConnection::disconnectFromBus("recording-desktop");
        m_daemon.kill();
        m_daemon.waitForFinished();
    }

    void StartProgram(CProgramRun& run,
                      const std::function<void(QProcessEnvironment&)>& adjust = nullptr) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DBUS_SESSION_BUS_ADDRESS", address);
        environment.insert("DISPLAY", QString::fromStdString(xvfb.Display()));
        environment.insert("QT_QPA_PLATFORM", "xcb");
        UseSuiteLeakSuppressions(environment);
        if (adjust) {
            adjust(environment);
        }
        ASSERT_TRUE(run.Start(PLUMWICK_PROGRAM, environment, env.Path("program.out")));
    }

    std::string MainWindow(CProgramRun& run) {
        std::vector<std::string> windows;
        WaitUntil(
            [&] {
                windows = VisibleWindows(xvfb.Display(), kMainTitle);
                return windows.size() == 1 || !run.Running();
            },
            kWait);
        return windows.size() == 1 ? windows[0] : std::string();
    }

    // The user turns to another program, as one does while a run goes on; its window is
    // `otherWindow`, its process `other`, which the caller ends.
    void TurnAway(QProcess& other) {
        otherWindow = OpenAnotherProgram(other, xvfb.Display());
        ASSERT_FALSE(otherWindow.empty());
        Xdotool(xvfb.Display(), {"windowactivate", "--sync", QString::fromStdString(otherWindow)});
        ASSERT_TRUE(WaitUntil([&] { return ActiveWindow(xvfb.Display()) == otherWindow; }, kWait));
        // Qt takes a focus loss as final only a little after it arrives (a focus that comes back
        // at once is no change).
        PumpFor(1000);
    }

    // Waits with the test's own event loop running, so the recording desktop hears the bus.
    bool PumpWhile(const std::function<bool()>& done) {
        return PumpUntil(done, static_cast<int>(std::chrono::milliseconds(kWait).count()));
    }

    ScratchEnv env;
    CatalogueServer catalogue;
    CXvfb xvfb;
    CWindowManager wm;
    QString address;
    std::unique_ptr<CRecordingDesktop> desktop;
    std::string otherWindow;

  private:
    QProcess m_daemon;
};
