// The program and its desktop on a private session bus: a notification server and a taskbar that
// record what the real program sends them during whole runs, one while the user works in another
// program and one while the program's own window is active.
#include <signal.h>

#include "tests/app/desktop_bus_fixture.h"

namespace {

TEST_F(DesktopBus, WhileAnotherProgramIsActiveAReadyInstallerIsNotifiedAndItsActionShowsThePrompt) {
    catalogue.SetList("Lost," + catalogue.FileUrl("lost.sh") + ",1,lost.sh,Lost\nMoon Garden," +
                      catalogue.FileUrl("moon.sh") + ",4,moon.sh,Moon Garden\n");
    catalogue.AddFile("moon.sh", std::string(4096, 'm'));
    catalogue.HoldList();
    CProgramRun run;
    StartProgram(run);
    const std::string main = MainWindow(run);
    ASSERT_FALSE(main.empty()) << run.Stderr();

    // The user turns to another program before the list arrives; the program must have taken
    // the focus loss by then.
    QProcess other;
    ASSERT_NO_FATAL_FAILURE(TurnAway(other));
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
    ASSERT_NO_FATAL_FAILURE(TurnAway(other));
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

TEST_F(DesktopBus, ASecondStartWithAStartIdActivatesTheMainWindow) {
    catalogue.ServeGames({{"Moon Garden", "moon.sh", 4}});
    CProgramRun run;
    StartProgram(run);
    const std::string main = MainWindow(run);
    ASSERT_FALSE(main.empty()) << run.Stderr();
    QProcess other;
    ASSERT_NO_FATAL_FAILURE(TurnAway(other));

    // A launcher's start id carries the time of the user's click, which the running copy hands
    // the window manager with its activation.
    QProcessEnvironment second = QProcessEnvironment::systemEnvironment();
    second.insert("DISPLAY", QString::fromStdString(xvfb.Display()));
    second.insert("QT_QPA_PLATFORM", "xcb");
    second.insert("DESKTOP_STARTUP_ID", "launcher-1-host-Plumwick-0_TIME4242424");
    const ProgramOutcome outcome = RunToEnd(PLUMWICK_PROGRAM, {}, second);
    EXPECT_EQ(outcome.code, 0);
    EXPECT_TRUE(WaitUntil([&] { return ActiveWindow(xvfb.Display()) == main; }, kWait))
        << "active: " << ActiveWindow(xvfb.Display());
    EXPECT_TRUE(run.Running());
    other.kill();
    other.waitForFinished();
}

}  // namespace
