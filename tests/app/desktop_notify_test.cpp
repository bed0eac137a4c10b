// Notifications taken back and one progress for the run: the real program against a recording
// notification server and taskbar on a private bus; and a session without a bus, where the
// program must start none.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "tests/app/desktop_bus_fixture.h"

namespace {

const QString kReady = QStringLiteral(" is ready to install");

class DesktopNotices : public DesktopBus {
  protected:
    const Notification* Find(const QString& summary) const {
        for (const Notification& notification : desktop->notifications) {
            if (notification.summary == summary) {
                return &notification;
            }
        }
        return nullptr;
    }
};

TEST_F(DesktopNotices, AnAnsweredPromptsNoticeGoesTheRunEndsInOneSummaryAndNothingOutlivesIt) {
    // A title with markup characters, shown as written.
    catalogue.ServeGames(
        {{"Moon Garden", "moon.sh", 4}, {"Tide & <Pool>", "tide.sh", 4}, {"Sky Fox", "fox.sh", 4}});
    catalogue.HoldList();
    CProgramRun run;
    StartProgram(run);
    ASSERT_FALSE(MainWindow(run).empty()) << run.Stderr();
    QProcess other;
    ASSERT_NO_FATAL_FAILURE(TurnAway(other));
    catalogue.Release();

    const QString summary = QStringLiteral("All games are downloaded");
    ASSERT_TRUE(PumpWhile([&] { return Find(summary) != nullptr; })) << run.Stderr();
    PumpFor(500);
    const Notification* moon = Find("Moon Garden" + kReady);
    const Notification* tide = Find("Tide &amp; &lt;Pool&gt;" + kReady);
    const Notification* fox = Find("Sky Fox" + kReady);
    ASSERT_TRUE(moon && tide && fox);
    // The summary takes the place of the last ready notice, which it names, offering its prompt.
    const Notification end = *Find(summary);
    EXPECT_EQ(end.replacesId, fox->id);
    EXPECT_EQ(end.id, fox->id);
    EXPECT_EQ(end.body, "Sky Fox" + kReady);
    EXPECT_EQ(end.actions, (QStringList{"default", "Show"}));
    EXPECT_EQ(desktop->notifications.size(), 4u);
    EXPECT_EQ(desktop->open, (std::set<uint>{moon->id, tide->id, fox->id}));
    const uint moonId = moon->id;
    const uint tideId = tide->id;

    // Its "Show", with the token a Wayland server hands out, brings the prompt; "Skip Install"
    // answers it, and its notice goes.
    std::vector<std::string> prompts;
    ASSERT_TRUE(WaitUntil(
        [&] { return (prompts = VisibleWindows(xvfb.Display(), kPromptTitle)).size() == 3; },
        kWait));
    desktop->Invoke(tideId, "default", "token-from-the-server");
    std::string prompt;
    ASSERT_TRUE(WaitUntil(
        [&] {
            prompt = ActiveWindow(xvfb.Display());
            return std::find(prompts.begin(), prompts.end(), prompt) != prompts.end();
        },
        kWait));
    Xdotool(xvfb.Display(), {"key", "--delay", "100", "Tab", "space"});
    ASSERT_TRUE(PumpWhile([&] { return desktop->open.count(tideId) == 0; }));
    EXPECT_EQ(desktop->closed, (std::vector<uint>{tideId}));
    EXPECT_EQ(VisibleWindows(xvfb.Display(), kPromptTitle).size(), 2u);

    // Leaving takes back the rest: nothing of the program stays on the screen.
    run.Signal(SIGTERM);
    ASSERT_TRUE(PumpWhile([&] { return !run.Running(); }));
    PumpFor(300);
    EXPECT_TRUE(desktop->open.empty());
    EXPECT_EQ(std::count(desktop->closed.begin(), desktop->closed.end(), moonId), 1);
    other.kill();
    other.waitForFinished();
}

TEST_F(DesktopNotices, TheTaskbarShowsOneProgressForTheWholeRunRisingOnceToWhole) {
    catalogue.ServeGames(
        {{"Moon Garden", "moon.sh", 24}, {"Tide Pool", "tide.sh", 24}, {"Sky Fox", "fox.sh", 24}});
    for (const char* file : {"moon.sh", "tide.sh", "fox.sh"}) {
        catalogue.SetDelay(file, std::chrono::milliseconds(25));
    }
    CProgramRun run;
    StartProgram(run);
    ASSERT_FALSE(MainWindow(run).empty()) << run.Stderr();
    ASSERT_TRUE(PumpWhile([&] {
        return VisibleWindows(xvfb.Display(), kPromptTitle).size() == 3 &&
               !desktop->updates.empty() && !desktop->updates.back().progressVisible;
    })) << run.Stderr();

    // From the first shown progress to the run's end: one bar that never goes back or hides, a
    // count that falls one by one and never hides, and whole only once the last file is in.
    const auto& updates = desktop->updates;
    auto first = std::find_if(updates.begin(), updates.end(),
                              [](const LauncherUpdate& u) { return u.progressVisible; });
    ASSERT_NE(first, updates.end());
    auto end = std::find_if(first, updates.end(),
                            [](const LauncherUpdate& u) { return !u.progressVisible; });
    ASSERT_NE(end, updates.end());
    EXPECT_EQ(first->count, 3);
    EXPECT_LT(first->progress, 0.4);
    for (auto it = first; it != end; ++it) {
        EXPECT_TRUE(it->countVisible);
        if (it != first) {
            EXPECT_GE(it->progress, std::prev(it)->progress);
            EXPECT_LE(it->count, std::prev(it)->count);
            EXPECT_GE(it->count, std::prev(it)->count - 1);
        }
        EXPECT_TRUE(it->progress < 1.0 || it->count == 1);
    }
    EXPECT_DOUBLE_EQ(std::prev(end)->progress, 1.0);
    EXPECT_EQ(std::prev(end)->count, 1);
    EXPECT_FALSE(end->countVisible);
    // Merged: far fewer updates than the 72 pieces that arrived.
    EXPECT_LT(std::distance(first, end), 72);
    EXPECT_TRUE(std::all_of(std::next(end), updates.end(),
                            [](const LauncherUpdate& u) { return !u.progressVisible; }));
}

// Processes whose environment holds `marker`: what the program started, wherever they went.
std::vector<std::string> ProcessesWith(const std::string& marker, const std::string& name) {
    std::vector<std::string> found;
    DIR* proc = opendir("/proc");
    while (dirent* entry = proc != nullptr ? readdir(proc) : nullptr) {
        const std::string pid = entry->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream comm("/proc/" + pid + "/comm");
        std::string command;
        std::getline(comm, command);
        std::ifstream environ("/proc/" + pid + "/environ", std::ios::binary);
        const std::string environment((std::istreambuf_iterator<char>(environ)), {});
        if (command.find(name) == 0 && environment.find(marker) != std::string::npos) {
            found.push_back(pid + " " + command);
        }
    }
    if (proc != nullptr) {
        closedir(proc);
    }
    return found;
}

TEST(NoSessionBus, AWholeRunStartsNoBusAndTalksToNone) {
    // Without it the D-Bus library has nothing to launch, and the test could not fail.
    if (QStandardPaths::findExecutable("dbus-launch").isEmpty()) {
        GTEST_SKIP() << "dbus-launch (dbus-x11) is not installed";
    }
    ScratchEnv env;
    CatalogueServer catalogue;
    CXvfb xvfb;
    ASSERT_TRUE(xvfb.Start()) << xvfb.Error();
    catalogue.ServeGames({{"Moon Garden", "moon.sh", 4}});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DBUS_SESSION_BUS_ADDRESS");
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(env.Path("runtime")));
    MakeDirs(env.Path("runtime"));
    chmod(env.Path("runtime").c_str(), 0700);
    environment.insert("DISPLAY", QString::fromStdString(xvfb.Display()));
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("MARKER_OF_THIS_TEST", QString::fromStdString(env.Root()));
    CProgramRun run;
    ASSERT_TRUE(run.Start(PLUMWICK_PROGRAM, environment, env.Path("program.out")));
    ASSERT_TRUE(WaitUntil(
        [&] { return VisibleWindows(xvfb.Display(), kPromptTitle).size() == 1 || !run.Running(); },
        kWait));
    EXPECT_TRUE(run.Running()) << run.Stderr();
    run.Signal(SIGTERM);
    ASSERT_TRUE(run.WaitForExit(kWait));
    EXPECT_EQ(run.ExitCode(), 0);
    EXPECT_EQ(run.Stderr(), "");
    for (const char* launched : {"dbus-launch", "dbus-daemon"}) {
        const std::vector<std::string> left = ProcessesWith(env.Root(), launched);
        EXPECT_EQ(left, std::vector<std::string>{}) << launched;
        for (const std::string& process : left) {
            kill(std::stoi(process), SIGTERM);  // nothing of this test outlives it
        }
    }
}

}  // namespace
