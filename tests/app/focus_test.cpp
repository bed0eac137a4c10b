// Keys typed into another application never reach the program: the real program on Xvfb under
// openbox, with a second X client holding the focus while an install prompt opens, and the same
// prompt taking the focus when the program itself is the active application. The program asks for
// its compiled-in list host; http_proxy sends every request to the real catalogue server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QProcess>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/desktop_session.h"
#include "tests/support/scratch.h"
#include "tests/support/server_process.h"

namespace {

constexpr std::chrono::seconds kWait(45);
const std::string kMainTitle = "Korvane Games Download Utility";
const std::string kPromptTitle = "Plumwick message: Installer Ready";
const std::string kHolderTitle = "Focus Holder";

class FocusTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(xvfb.Start()) << xvfb.Error();
        ASSERT_TRUE(wm.Start(Display())) << wm.Error();
        // One installer, a real program, arriving over about three seconds: time to put another
        // application in front before its prompt opens.
        marker = scratch.Path("installer-ran");
        const std::string root = scratch.Path("catalogue");
        MakeDirs(root + "/lists");
        MakeDirs(root + "/files");
        const std::string body = "#!/bin/sh\necho ran > '" + marker + "'\nexit 0\n" +
                                 std::string(192 * 1024, '#') + "\n";
        WriteFile(root + "/files/tidepool.sh", body);
        ASSERT_TRUE(server.Start({"--root", root, "--rate", std::to_string(64 * 1024)}))
            << server.Error();
        WriteFile(root + "/lists/default.csv",
                  "Tide Pool,http://127.0.0.1:" + std::to_string(server.Port()) +
                      "/files/tidepool.sh," + std::to_string(body.size() / 1024 + 1) +
                      ",tidepool.sh,korvane-tidepool\n");
    }

    const std::string& Display() const { return xvfb.Display(); }

    void StartProgram() {
        const QProcessEnvironment environment = ProgramEnvironment(Display(), server.Port());
        ASSERT_TRUE(program.Start(PLUMWICK_PROGRAM, environment, scratch.Path("program.out")));
    }

    // The one visible window with this title, once there is one; empty when none came.
    std::string WaitForWindow(const std::string& title) {
        std::string found;
        WaitUntil(
            [&] {
                const std::vector<std::string> windows = VisibleWindows(Display(), title);
                found = windows.size() == 1 ? windows.front() : std::string();
                return !found.empty() || !program.Running();
            },
            kWait);
        return found;
    }

    bool WaitForActive(const std::string& window) {
        return WaitUntil([&] { return ActiveWindow(Display()) == window; }, kWait);
    }

    // What the window tells the window manager about wanting attention.
    bool AsksForAttention(const std::string& window) {
        for (const std::string& line : Xprop(
                 Display(), {"-id", QString::fromStdString(window), "WM_HINTS", "_NET_WM_STATE"})) {
            if (line.find("urgency") != std::string::npos ||
                line.find("_NET_WM_STATE_DEMANDS_ATTENTION") != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    ScratchEnv scratch;
    CXvfb xvfb;
    CWindowManager wm;
    CServerProcess server;
    CProgramRun program;
    std::string marker;
};

TEST_F(FocusTest, TypingIntoAnotherApplicationNeverReachesAPromptThatOpens) {
    StartProgram();
    ASSERT_FALSE(WaitForWindow(kMainTitle).empty()) << program.Stderr();

    // Another application takes the focus while the installer is still arriving.
    const std::string typed = scratch.Path("typed.txt");
    QProcess holder;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", QString::fromStdString(Display()));
    environment.insert("QT_QPA_PLATFORM", "xcb");
    holder.setProcessEnvironment(environment);
    holder.start(FOCUS_HOLDER, {QString::fromStdString(typed)});
    ASSERT_TRUE(holder.waitForStarted());
    const std::string holderWindow = WaitForWindow(kHolderTitle);
    ASSERT_FALSE(holderWindow.empty());
    Xdotool(Display(), {"windowactivate", "--sync", QString::fromStdString(holderWindow)});
    ASSERT_TRUE(WaitForActive(holderWindow));

    const std::string prompt = WaitForWindow(kPromptTitle);
    ASSERT_FALSE(prompt.empty()) << program.Stderr();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // a window manager's moment
    EXPECT_EQ(ActiveWindow(Display()), holderWindow) << "the prompt took the focus";
    EXPECT_TRUE(AsksForAttention(prompt));

    // A space would press "Install now!", Enter too, and a "y" would answer a question.
    Xdotool(Display(), {"type", "--delay", "30", "hello world"});
    Xdotool(Display(), {"key", "Return"});
    Xdotool(Display(), {"type", "--delay", "30", " y"});
    Xdotool(Display(), {"key", "Return", "space"});
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(typed) == "hello world\n y\n "; }, kWait))
        << ReadFile(typed);

    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_TRUE(program.Running()) << program.Stderr();
    EXPECT_EQ(VisibleWindows(Display(), kPromptTitle).size(), 1u) << "the prompt stays open";
    EXPECT_TRUE(VisibleWindows(Display(), "Security Warning").empty());
    EXPECT_FALSE(FileExists(marker)) << "an installer ran";
    holder.kill();
    holder.waitForFinished();
}

TEST_F(FocusTest, WhileTheProgramIsActiveThePromptTakesTheFocusAndEnterInstalls) {
    StartProgram();
    const std::string main = WaitForWindow(kMainTitle);
    ASSERT_FALSE(main.empty()) << program.Stderr();
    Xdotool(Display(), {"windowactivate", "--sync", QString::fromStdString(main)});
    ASSERT_TRUE(WaitForActive(main));

    const std::string prompt = WaitForWindow(kPromptTitle);
    ASSERT_FALSE(prompt.empty()) << program.Stderr();
    ASSERT_TRUE(WaitForActive(prompt));
    Xdotool(Display(), {"key", "Return"});
    // Enter is "Install now!": the question comes, in front, with the keys.
    const std::string question = WaitForWindow("Security Warning");
    ASSERT_FALSE(question.empty()) << program.Stderr();
    EXPECT_TRUE(WaitForActive(question));
    Xdotool(Display(), {"key", "Tab", "space"});
    EXPECT_TRUE(WaitUntil([&] { return FileExists(marker); }, kWait)) << program.Stderr();
}

}  // namespace
