// The program on a real Wayland compositor: Weston headless, which offers no window activation
// and puts a newly shown window in front. The program's own protocol log (WAYLAND_DEBUG) shows
// which of its windows were mapped, and in which order.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/desktop_bus_fixture.h"

namespace {

// The titles of the windows the program showed, in the order it showed them.
std::vector<std::string> MappedTitles(const std::string& protocolLog) {
    static const std::regex title(R"re(-> xdg_toplevel@\d+\.set_title\("([^"]*)"\))re");
    std::vector<std::string> titles;
    for (auto it = std::sregex_iterator(protocolLog.begin(), protocolLog.end(), title);
         it != std::sregex_iterator(); ++it) {
        titles.push_back((*it)[1]);
    }
    return titles;
}

class Wayland : public ::testing::Test {
  protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable("weston").isEmpty()) {
            GTEST_SKIP() << "weston is not installed";
        }
        runtime = env.Path("runtime");
        MakeDirs(runtime);
        chmod(runtime.c_str(), 0700);
        QProcessEnvironment compositor = QProcessEnvironment::systemEnvironment();
        compositor.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime));
        m_weston.setProcessEnvironment(compositor);
        m_weston.setStandardOutputFile(QString::fromStdString(env.Path("weston.log")));
        m_weston.setStandardErrorFile(QString::fromStdString(env.Path("weston.log")));
        m_weston.start("weston", {"--backend=headless-backend.so", "--use-pixman",
                                  "--socket=wayland-test", "--width=1024", "--height=700",
                                  "--shell=desktop-shell.so", "--idle-time=0"});
        ASSERT_TRUE(WaitUntil([&] { return FileExists(runtime + "/wayland-test"); }, kWait))
            << ReadFile(env.Path("weston.log"));
    }
    void TearDown() override {
        if (desktop) {
            desktop.reset();
            QDBusConnection::disconnectFromBus("wayland-desktop");
            m_bus.kill();
            m_bus.waitForFinished();
        }
        m_weston.terminate();
        m_weston.waitForFinished();
    }

    // A private session bus with a recording notification server, for the program to use.
    void StartDesktop() {
        busAddress = StartBus(m_bus);
        ASSERT_FALSE(busAddress.isEmpty());
        QDBusConnection bus = QDBusConnection::connectToBus(busAddress, "wayland-desktop");
        ASSERT_TRUE(bus.isConnected());
        desktop = std::make_unique<CRecordingDesktop>(bus);
        ASSERT_TRUE(desktop->Registered());
    }

    QProcessEnvironment ProgramOnWeston() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DISPLAY");
        environment.remove("DBUS_SESSION_BUS_ADDRESS");
        if (!busAddress.isEmpty()) {
            environment.insert("DBUS_SESSION_BUS_ADDRESS", busAddress);
        }
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime));
        environment.insert("WAYLAND_DISPLAY", "wayland-test");
        environment.insert("QT_QPA_PLATFORM", "wayland");
        UseSuiteLeakSuppressions(environment);
        return environment;
    }

    ScratchEnv env;
    CatalogueServer catalogue;
    std::string runtime;
    QString busAddress;
    std::unique_ptr<CRecordingDesktop> desktop;

  private:
    QProcess m_weston;
    QProcess m_bus;
};

TEST_F(Wayland, ASecondStartBringsTheMainWindowInFrontOfThePrompts) {
    catalogue.ServeGames({{"Moon Garden", "moon.sh", 4}, {"Tide Pool", "tide.sh", 4}});
    QProcessEnvironment first = ProgramOnWeston();
    first.insert("WAYLAND_DEBUG", "client");
    CProgramRun run;
    ASSERT_TRUE(run.Start(PLUMWICK_PROGRAM, first, env.Path("first.out")));
    const std::vector<std::string> opened = {kMainTitle, kPromptTitle, kPromptTitle};
    ASSERT_TRUE(
        WaitUntil([&] { return MappedTitles(run.Stderr()) == opened || !run.Running(); }, kWait))
        << run.Stderr().substr(0, 4000);

    // Started again from the launcher, which hands it a token for the user's click.
    QProcessEnvironment second = ProgramOnWeston();
    second.insert("XDG_ACTIVATION_TOKEN", "token-of-the-launcher");
    const ProgramOutcome outcome = RunToEnd(PLUMWICK_PROGRAM, {}, second);
    EXPECT_TRUE(outcome.normalExit);
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.err, "");

    // The main window is shown anew, after the prompts, and so in front of them.
    std::vector<std::string> shown = opened;
    shown.push_back(kMainTitle);
    EXPECT_TRUE(WaitUntil([&] { return MappedTitles(run.Stderr()) == shown; }, kWait))
        << ::testing::PrintToString(MappedTitles(run.Stderr()));
    EXPECT_TRUE(run.Running());
    // The token was the second start's: the first copy starts nothing with it.
    EXPECT_EQ(run.Stderr().find("token-of-the-launcher"), std::string::npos);
}

TEST_F(Wayland, ANotificationsShowBringsItsPromptInFront) {
    StartDesktop();
    catalogue.ServeGames({{"Moon Garden", "moon.sh", 4}, {"Tide Pool", "tide.sh", 4}});
    QProcessEnvironment environment = ProgramOnWeston();
    environment.insert("WAYLAND_DEBUG", "client");
    CProgramRun run;
    ASSERT_TRUE(run.Start(PLUMWICK_PROGRAM, environment, env.Path("program.out")));
    // Weston headless has no seat, so no window of the program is ever the active one.
    const std::vector<std::string> opened = {kMainTitle, kPromptTitle, kPromptTitle};
    ASSERT_TRUE(PumpUntil(
        [&] { return MappedTitles(run.Stderr()) == opened && desktop->notifications.size() == 3; },
        30000))
        << desktop->notifications.size();
    ASSERT_EQ(desktop->notifications[0].summary, "Moon Garden is ready to install");

    // "Show" on the first: its prompt, under the second, is shown anew and so in front.
    desktop->Invoke(desktop->notifications[0].id, "default");
    std::vector<std::string> shown = opened;
    shown.push_back(kPromptTitle);
    EXPECT_TRUE(PumpUntil([&] { return MappedTitles(run.Stderr()) == shown; }, 30000))
        << ::testing::PrintToString(MappedTitles(run.Stderr()));
    EXPECT_TRUE(run.Running());
}

}  // namespace
