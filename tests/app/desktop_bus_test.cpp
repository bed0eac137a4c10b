// The program and its desktop on a private session bus: a notification server and a taskbar that
// record what the real program sends them during whole runs, one while the user works in another
// program and one while the program's own window is active.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringList>
#include <QVariantMap>
#include <chrono>
#include <string>
#include <vector>

#include "tests/app/desktop_session.h"
#include "tests/support/catalogue_server.h"
#include "tests/support/pump.h"
#include "tests/support/scratch.h"

namespace {

constexpr std::chrono::seconds kWait(30);
const std::string kMainTitle = "Korvane Games Download Utility";
const std::string kPromptTitle = "Plumwick message: Installer Ready";
const QString kLauncherUri = QStringLiteral("application://" PLUMWICK_APP_ID ".desktop");

struct Notification {
    uint id;
    QString appName;
    QString icon;
    QString summary;
    QStringList actions;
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

    // The user picks a notification's action.
    void Invoke(uint id, const QString& action) {
        QDBusMessage signal = QDBusMessage::createSignal(
            "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "ActionInvoked");
        signal << id << action;
        m_bus.send(signal);
    }

    std::vector<Notification> notifications;
    std::vector<LauncherUpdate> updates;
    std::vector<QString> otherUris;

  public slots:
    uint Notify(const QString& appName, uint, const QString& icon, const QString& summary,
                const QString&, const QStringList& actions, const QVariantMap&, int) {
        const uint id = static_cast<uint>(notifications.size()) + 1;
        notifications.push_back({id, appName, icon, summary, actions});
        return id;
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

class DesktopBus : public ::testing::Test {
  protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()) {
            GTEST_SKIP() << "dbus-daemon is not installed";
        }
        m_daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        ASSERT_TRUE(m_daemon.waitForReadyRead(10000)) << "dbus-daemon gave no address";
        address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        ASSERT_FALSE(address.isEmpty());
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

    void StartProgram(CProgramRun& run) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DBUS_SESSION_BUS_ADDRESS", address);
        environment.insert("DISPLAY", QString::fromStdString(xvfb.Display()));
        environment.insert("QT_QPA_PLATFORM", "xcb");
        if (!environment.contains("LSAN_OPTIONS")) {
            environment.insert("LSAN_OPTIONS",
                               "suppressions=" PLUMWICK_SOURCE_DIR "/tests/sanitizer/lsan.supp");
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

  private:
    QProcess m_daemon;
};

TEST_F(DesktopBus, WhileAnotherProgramIsActiveAReadyInstallerIsNotifiedAndItsActionShowsThePrompt) {
    catalogue.SetList("Lost," + catalogue.FileUrl("lost.sh") + ",1,lost.sh,Lost\nMoon Garden," +
                      catalogue.FileUrl("moon.sh") + ",4,moon.sh,Moon Garden\n");
    catalogue.AddFile("moon.sh", std::string(4096, 'm'));
    catalogue.HoldList();
    CProgramRun run;
    StartProgram(run);
    const std::string main = MainWindow(run);
    ASSERT_FALSE(main.empty()) << run.Stderr();

    // The user turns to another program before the list arrives.
    QProcess other;
    const std::string otherWindow = OpenAnotherProgram(other, xvfb.Display());
    ASSERT_FALSE(otherWindow.empty());
    Xdotool(xvfb.Display(), {"windowactivate", "--sync", QString::fromStdString(otherWindow)});
    ASSERT_TRUE(WaitUntil([&] { return ActiveWindow(xvfb.Display()) == otherWindow; }, kWait));
    // Qt takes a focus loss as final only a little after it arrives (a focus that comes back at
    // once is no change); the program must have taken it before the list arrives.
    PumpFor(1000);
    catalogue.Release();

    ASSERT_TRUE(PumpWhile([&] { return !desktop->notifications.empty(); })) << run.Stderr();
    const Notification ready = desktop->notifications[0];
    EXPECT_EQ(ready.summary, "Moon Garden is ready to install");
    EXPECT_EQ(ready.appName, "Plumwick");
    EXPECT_EQ(ready.icon, PLUMWICK_APP_ID);
    // One action, which shows the prompt; none that installs.
    EXPECT_EQ(ready.actions, (QStringList{"default", "Show"}));
    PumpFor(500);
    // The run's end may come while the new prompt has the focus, and is then not notified.
    ASSERT_LE(desktop->notifications.size(), 2u);
    if (desktop->notifications.size() == 2) {
        EXPECT_EQ(desktop->notifications[1].summary, "1 download failed");
    }

    // The user picks it: the prompt comes forward, and nothing is started.
    std::vector<std::string> prompts;
    ASSERT_TRUE(WaitUntil(
        [&] { return (prompts = VisibleWindows(xvfb.Display(), kPromptTitle)).size() == 1; },
        kWait));
    Xdotool(xvfb.Display(), {"windowactivate", "--sync", QString::fromStdString(otherWindow)});
    ASSERT_TRUE(WaitUntil([&] { return ActiveWindow(xvfb.Display()) == otherWindow; }, kWait));
    desktop->Invoke(ready.id, "default");
    EXPECT_TRUE(WaitUntil([&] { return ActiveWindow(xvfb.Display()) == prompts[0]; }, kWait))
        << "active: " << ActiveWindow(xvfb.Display());
    EXPECT_EQ(VisibleWindows(xvfb.Display(), kPromptTitle).size(), 1u);
    EXPECT_TRUE(run.Running());
    other.kill();
    other.waitForFinished();
}

TEST_F(DesktopBus, WhileTheProgramIsActiveTheTaskbarFollowsTheRunAndNothingIsNotified) {
    catalogue.ServeGames({{"Moon Garden", "moon.sh", 64}, {"Tide Pool", "tide.sh", 64}});
    catalogue.Hold("moon.sh");
    CProgramRun run;
    StartProgram(run);
    const std::string main = MainWindow(run);
    ASSERT_FALSE(main.empty()) << run.Stderr();
    Xdotool(xvfb.Display(), {"windowactivate", "--sync", QString::fromStdString(main)});
    ASSERT_TRUE(WaitUntil([&] { return ActiveWindow(xvfb.Display()) == main; }, kWait));

    // The first installer is arriving: its progress shows, with both installers still to come.
    ASSERT_TRUE(PumpWhile(
        [&] { return !desktop->updates.empty() && desktop->updates.back().progressVisible; }));
    EXPECT_EQ(desktop->updates.back().count, 2);
    EXPECT_TRUE(desktop->updates.back().countVisible);
    EXPECT_LT(desktop->updates.back().progress, 1.0);
    catalogue.Release();

    // Once both are in, the progress and the count are gone.
    ASSERT_TRUE(PumpWhile([&] {
        return VisibleWindows(xvfb.Display(), kPromptTitle).size() == 2 &&
               !desktop->updates.back().progressVisible;
    }));
    PumpFor(300);
    const LauncherUpdate last = desktop->updates.back();
    EXPECT_FALSE(last.progressVisible);
    EXPECT_FALSE(last.countVisible);
    // On the way: the second installer alone still to come, its progress whole at the end; the
    // progress never leaves 0..1.
    bool secondWhole = false;
    for (const LauncherUpdate& update : desktop->updates) {
        EXPECT_GE(update.progress, 0.0);
        EXPECT_LE(update.progress, 1.0);
        secondWhole |= update.progressVisible && update.count == 1 && update.progress == 1.0;
    }
    EXPECT_TRUE(secondWhole);
    EXPECT_TRUE(desktop->otherUris.empty());
    EXPECT_TRUE(desktop->notifications.empty())
        << desktop->notifications.front().summary.toStdString();
    EXPECT_TRUE(run.Running());
}

TEST_F(DesktopBus, WithoutANotificationServerTheRunGoesOnAndEndsAsEver) {
    desktop->Withdraw();
    catalogue.ServeGames({{"Moon Garden", "moon.sh", 4}});
    catalogue.HoldList();
    CProgramRun run;
    StartProgram(run);
    const std::string main = MainWindow(run);
    ASSERT_FALSE(main.empty()) << run.Stderr();
    // Away from the program, so it would notify if it could.
    QProcess other;
    const std::string otherWindow = OpenAnotherProgram(other, xvfb.Display());
    ASSERT_FALSE(otherWindow.empty());
    Xdotool(xvfb.Display(), {"windowactivate", "--sync", QString::fromStdString(otherWindow)});
    catalogue.Release();

    ASSERT_TRUE(PumpWhile([&] {
        return VisibleWindows(xvfb.Display(), kPromptTitle).size() == 1 &&
               !desktop->updates.empty() && !desktop->updates.back().progressVisible;
    })) << run.Stderr();
    EXPECT_TRUE(desktop->notifications.empty());
    EXPECT_TRUE(run.Running());
    run.Signal(SIGTERM);
    ASSERT_TRUE(run.WaitForExit(kWait));
    EXPECT_TRUE(run.ExitedNormally());
    EXPECT_EQ(run.ExitCode(), 0);
    EXPECT_EQ(run.Stderr(), "");
    other.kill();
    other.waitForFinished();
}

}  // namespace

#include "desktop_bus_test.moc"
