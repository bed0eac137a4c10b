// The signals of a logout, a closed terminal and Ctrl+C: during a transfer, while the body
// stalls, when they start ignored, and while a box is open.
#include <gtest/gtest.h>
#include <signal.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/app/desktop_session.h"
#include "tests/app/leaving_fixture.h"
#include "tests/support/catalogue_server.h"
#include "tests/support/scratch.h"

namespace {

struct SignalCase {
    const char* name;
    std::vector<int> sent;  // the first, then the others once the clean-up is under way
};

void PrintTo(const SignalCase& c, std::ostream* out) {
    *out << c.name;
}

class SignalDuringATransfer : public LeavingTest,
                              public ::testing::WithParamInterface<SignalCase> {};

TEST_P(SignalDuringATransfer, EndsTheProgramAsAConfirmedExitDoesWithoutAsking) {
    ServeRunWithALongTransfer();
    CProgramRun program;
    StartProgram(program);
    ASSERT_TRUE(WaitForTheLongTransfer(program));

    const std::vector<int>& sequence = GetParam().sent;
    const Clock::time_point sent = Clock::now();
    program.Signal(sequence.front());
    if (sequence.size() > 1) {
        // The stopped transfer lets go of its request during the clean-up's wait.
        WaitUntil([&] { return Logged("moongarden.bin") || !program.Running(); }, kSignalBound);
        for (std::size_t i = 1; i < sequence.size(); ++i) {
            program.Signal(sequence[i]);
        }
    }
    ExpectEndedAfterSignal(program, sent);
    EXPECT_TRUE(VisibleWindows(Display(), kQuestionTitle).empty());

    // The transfer was under way and was cut off.
    ASSERT_TRUE(WaitUntil([&] { return Logged("moongarden.bin"); }, kWait));
    for (const LoggedRequest& request : ReadLog(logPath)) {
        if (request.target.find("moongarden.bin") != std::string::npos) {
            EXPECT_LT(request.bytes, 4u * 1024 * 1024);
        }
    }
    EXPECT_FALSE(FileExists(marker)) << "an installer ran";
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringATransfer,
                         ::testing::Values(SignalCase{"Term", {SIGTERM}},
                                           SignalCase{"Hup", {SIGHUP}}, SignalCase{"Int", {SIGINT}},
                                           SignalCase{"TermThenMoreDuringTheCleanUp",
                                                      {SIGTERM, SIGHUP, SIGTERM, SIGINT}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The body stops after its first piece, so the worker is waiting for the rest when the stop
// comes: the process may end while it still runs, which the sanitizers must not mind.
TEST_F(LeavingTest, SignalWhileTheBodyStallsEndsUnderTheWaitingWorker) {
    CatalogueServer stalling;
    stalling.ServeGames({{"Moon Garden", "moongarden.bin", 256}});
    stalling.Hold("moongarden.bin");
    files = {"moongarden.bin"};
    CProgramRun program;
    StartProgram(program, "", stalling.loop.Port());
    // Its first piece is out and the target is open (written to only once its buffer fills).
    ASSERT_TRUE(WaitUntil(
        [&] {
            return !program.Running() || (stalling.PiecesSent("moongarden.bin") >= 1 &&
                                          (FileExists(Private("moongarden.bin")) ||
                                           FileExists(Private("moongarden.bin.part"))));
        },
        kWait));
    ASSERT_TRUE(program.Running()) << program.Stderr();

    const Clock::time_point sent = Clock::now();
    program.Signal(SIGTERM);
    ExpectEndedAfterSignal(program, sent);
}

// Started under nohup from a background job, the program keeps the hang-up and Ctrl+C ignored
// as it was asked to; a logout's SIGTERM still ends it.
TEST_F(LeavingTest, SignalsThatStartIgnoredStayIgnored) {
    ServeRunWithALongTransfer();
    CProgramRun program;
    StartProgram(program, "", 0, {SIGHUP, SIGINT});
    ASSERT_TRUE(WaitForTheLongTransfer(program));

    program.Signal(SIGHUP);
    program.Signal(SIGINT);
    // Still there and answering: "Exit Now" asks.
    ClickExitNow(Window(kMainTitle));
    ASSERT_TRUE(WaitForWindow(program, kQuestionTitle));
    EXPECT_TRUE(OnDisk("Plumwick.csv"));

    const Clock::time_point sent = Clock::now();
    program.Signal(SIGTERM);
    ExpectEndedAfterSignal(program, sent);
}

enum class OpenBox { Question, Reminder, SecurityWarning, About, ClickMessage };

struct BoxCase {
    const char* name;
    OpenBox box;
};

void PrintTo(const BoxCase& c, std::ostream* out) {
    *out << c.name;
}

class SignalWhileABoxIsOpen : public LeavingTest, public ::testing::WithParamInterface<BoxCase> {
  protected:
    // Opens the box as a user would; its window's title.
    std::string Open(CProgramRun& program, const std::string& main) {
        switch (GetParam().box) {
            case OpenBox::Question:
                ClickExitNow(main);
                return kQuestionTitle;
            case OpenBox::Reminder:
            case OpenBox::SecurityWarning: {
                // "Install now!" has the prompt's focus, and Enter presses it; transfers
                // remain, so it reminds first. Once the reminder is answered, the check before
                // the installer starts asks.
                if (!WaitForWindow(program, kPromptTitle)) {
                    return kPromptTitle + " (never opened)";
                }
                Activate(Window(kPromptTitle));
                Xdotool(Display(), {"key", "Return"});
                if (GetParam().box == OpenBox::Reminder || !WaitForWindow(program, kBoxTitle)) {
                    return kBoxTitle;
                }
                Activate(Window(kBoxTitle));
                Xdotool(Display(), {"key", "Return"});
                return "Security Warning";
            }
            case OpenBox::About:
                // A right-click on the instruction text opens the system menu; A takes its
                // "&About" entry. The key reaches the menu, which the click opened first.
                Activate(main);
                Xdotool(Display(), At(main, 7 + 20, 13 + 5) << "click"
                                                            << "3");
                Xdotool(Display(), {"key", "a"});
                return kAboutTitle;
            case OpenBox::ClickMessage:
                // The first line is the game already on the system.
                Activate(main);
                Xdotool(Display(), At(main, 7 + 30, 36 + 4) << "click"
                                                            << "1");
                return kBoxTitle;
        }
        return {};
    }
};

TEST_P(SignalWhileABoxIsOpen, StillEndsTheProgramPromptly) {
    ServeRunWithALongTransfer();
    CProgramRun program;
    StartProgram(program);
    ASSERT_TRUE(WaitForTheLongTransfer(program));
    const std::string main = Window(kMainTitle);
    const std::string title = Open(program, main);
    ASSERT_TRUE(WaitForWindow(program, title));

    const Clock::time_point sent = Clock::now();
    program.Signal(SIGTERM);
    ExpectEndedAfterSignal(program, sent);
    EXPECT_FALSE(FileExists(marker)) << "an installer ran";
}

INSTANTIATE_TEST_SUITE_P(Boxes, SignalWhileABoxIsOpen,
                         ::testing::Values(BoxCase{"ExitQuestion", OpenBox::Question},
                                           BoxCase{"InstallReminder", OpenBox::Reminder},
                                           BoxCase{"SecurityWarning", OpenBox::SecurityWarning},
                                           BoxCase{"AboutBox", OpenBox::About},
                                           BoxCase{"ClickMessage", OpenBox::ClickMessage}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
