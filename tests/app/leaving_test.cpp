// Closes that come while the exit question is open: the frame's close button and Alt+F4 again,
// folded into the one question.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/desktop_session.h"
#include "tests/app/leaving_fixture.h"
#include "tests/support/scratch.h"

namespace {

TEST_F(LeavingTest, ClosesWhileTheQuestionIsOpenAreFoldedIntoIt) {
    ServeRunWithALongTransfer();
    CProgramRun program;
    StartProgram(program);
    ASSERT_TRUE(WaitForTheLongTransfer(program));
    const std::string main = Window(kMainTitle);

    // The frame's close button asks.
    Wmctrl(Display(), {"-i", "-c", QString::fromStdString(main)});
    ASSERT_TRUE(WaitForWindow(program, kQuestionTitle));
    const std::string question = Window(kQuestionTitle);

    // Two more closes of the main window while the question is open: its close button again,
    // and Alt+F4 with the main window active.
    Wmctrl(Display(), {"-i", "-c", QString::fromStdString(main)});
    Activate(main);
    Xdotool(Display(), {"key", "--clearmodifiers", "alt+F4"});
    // Once the window manager has made the question active it has passed both closes on, and
    // the program gets them before the key that answers.
    Activate(question);
    EXPECT_EQ(VisibleWindows(Display(), kQuestionTitle).size(), 1u) << "a second question";

    // No (the question's Esc).
    Xdotool(Display(), {"key", "Escape"});
    ASSERT_TRUE(
        WaitUntil([&] { return Window(kQuestionTitle).empty() || !program.Running(); }, kWait));
    ASSERT_TRUE(program.Running()) << program.Stderr();
    EXPECT_EQ(VisibleWindows(Display(), kMainTitle), std::vector<std::string>{main})
        << "the main window is gone";
    EXPECT_TRUE(FileExists(Private("Plumwick.csv")));
    EXPECT_TRUE(FileExists(Private("tidepool.sh")));

    // The window still works: "Exit Now" asks again, and Yes (the default button) ends the
    // program after the clean-up.
    ClickExitNow(main);
    ASSERT_TRUE(WaitForWindow(program, kQuestionTitle));
    Activate(Window(kQuestionTitle));
    Xdotool(Display(), {"key", "Return"});
    ASSERT_TRUE(program.WaitForExit(kWait)) << "Yes did not end the program";
    EXPECT_TRUE(program.ExitedNormally());
    EXPECT_EQ(program.ExitCode(), 0) << program.Stderr();
    EXPECT_TRUE(Leftovers().empty()) << Join(Leftovers());
    EXPECT_FALSE(FileExists(marker)) << "an installer ran";
}

}  // namespace
