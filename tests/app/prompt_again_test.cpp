// The real program on Xvfb under a window manager, for what only the whole program shows: a
// prompt brought back by its Ready line takes Enter as "Install now!" again, and a renamed copy's
// boxes carry its own name as their caption.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/desktop_session.h"
#include "tests/support/scratch.h"
#include "tests/support/server_process.h"

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::seconds kWait(45);
const std::string kMainTitle = "Korvane Games Download Utility";
const std::string kPromptTitle = "Plumwick message: Installer Ready";

class WholeProgram : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(xvfb.Start()) << xvfb.Error();
        ASSERT_TRUE(wm.Start(xvfb.Display())) << wm.Error();
        const std::string root = scratch.Path("catalogue");
        MakeDirs(root + "/lists");
        MakeDirs(root + "/files");
        WriteFile(root + "/files/tide.sh", "#!/bin/sh\nexit 0\n");
        ASSERT_TRUE(server.Start({"--root", root})) << server.Error();
        const std::string files = "http://127.0.0.1:" + std::to_string(server.Port()) + "/files/";
        // The first game is on the system already; the second arrives.
        WriteFile(scratch.UserApplications() + "/korvane-lantern.desktop", "");
        WriteFile(root + "/lists/default.csv", "Lantern Keep," + files +
                                                   "lantern.sh,1,lantern.sh,korvane-lantern\n"
                                                   "Tide Pool," +
                                                   files + "tide.sh,1,tide.sh,korvane-tide\n");
    }

    void Start(const std::string& binary) {
        ASSERT_TRUE(run.Start(binary, ProgramEnvironment(xvfb.Display(), server.Port()),
                              scratch.Path("program.out")));
    }

    std::vector<std::string> Windows(const std::string& title) const {
        return VisibleWindows(xvfb.Display(), title);
    }
    bool WaitForWindows(const std::string& title, std::size_t count) {
        return WaitUntil([&] { return Windows(title).size() == count || !run.Running(); }, kWait) &&
               run.Running();
    }

    // Keys to the main window, whose list has the focus: Home and Down move to line `line`, and
    // space clicks it.
    void ClickLine(int line) {
        const std::vector<std::string> main = Windows(kMainTitle);
        ASSERT_EQ(main.size(), 1u);
        QStringList keys = {"windowactivate",
                            "--sync",
                            QString::fromStdString(main[0]),
                            "key",
                            "--delay",
                            "100",
                            "Home"};
        for (int i = 0; i < line; ++i) {
            keys << "Down";
        }
        keys << "space";
        Xdotool(xvfb.Display(), keys);
    }

    void TearDown() override {
        if (run.Running()) {
            run.Signal(SIGTERM);
            run.WaitForExit(kWait);
        }
    }

    ScratchEnv scratch;
    CXvfb xvfb;
    CWindowManager wm;
    CServerProcess server;
    CProgramRun run;
};

// "Skip Install" leaves the focus on its own button; brought back by its Ready line, the prompt
// has it on "Install now!" again, so Enter asks to start the installer instead of hiding it.
TEST_F(WholeProgram, EnterOnAPromptBroughtBackOpensTheSecurityWarning) {
    Start(PLUMWICK_PROGRAM);
    ASSERT_TRUE(WaitForWindows(kPromptTitle, 1)) << run.Stderr();
    std::vector<std::string> prompt = Windows(kPromptTitle);
    Xdotool(xvfb.Display(), {"windowactivate", "--sync", QString::fromStdString(prompt[0]), "key",
                             "--delay", "100", "Tab", "space"});
    ASSERT_TRUE(WaitForWindows(kPromptTitle, 0)) << run.Stderr();

    ClickLine(1);
    ASSERT_TRUE(WaitForWindows(kPromptTitle, 1)) << run.Stderr();
    prompt = Windows(kPromptTitle);
    ASSERT_TRUE(WaitUntil([&] { return ActiveWindow(xvfb.Display()) == prompt[0]; }, kWait));
    Xdotool(xvfb.Display(), {"key", "Return"});
    EXPECT_TRUE(WaitForWindows("Security Warning", 1)) << run.Stderr();
    EXPECT_EQ(Windows(kPromptTitle).size(), 0u);
}

// A box given no caption shows the application's name: the renamed file's.
TEST_F(WholeProgram, ARenamedCopysBoxesCarryItsName) {
    MakeDirs(scratch.Path("games"));
    const std::string copy = scratch.Path("games/Tidewater");
    fs::copy_file(PLUMWICK_PROGRAM, copy);
    Start(copy);
    ASSERT_TRUE(WaitForWindows(kPromptTitle, 1)) << run.Stderr();
    ClickLine(0);  // Lantern Keep: "Found on system"
    EXPECT_TRUE(WaitForWindows("Tidewater", 1)) << run.Stderr();
    EXPECT_EQ(Windows("Plumwick").size(), 0u);
}

}  // namespace
