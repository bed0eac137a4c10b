// Leaving the real program at any moment, on Xvfb under a window manager (openbox), driven from
// outside the way a user's desktop does it: closes that come while the exit question is open, the
// signals of a logout, a closed terminal and Ctrl+C during a transfer and while a box is open, and
// a whole run with its private directory under a long TMPDIR. The program asks for its
// compiled-in list host; http_proxy sends every request to the real catalogue server.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/stored_files.h"
#include "system/private_dir.h"
#include "tests/app/desktop_session.h"
#include "tests/support/catalogue_server.h"
#include "tests/support/scratch.h"
#include "tests/support/server_process.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::chrono::seconds kWait(45);
// How soon a signal must have ended the program, counted from the moment it was sent.
constexpr std::chrono::milliseconds kSignalBound(2000);

const std::string kMainTitle = "Korvane Games Download Utility";
const std::string kPromptTitle = "Plumwick message: Installer Ready";
const std::string kQuestionTitle = "Verify";
const std::string kAboutTitle = "About Plumwick";
// Boxes given no caption (the reminder, the click messages) show the application's name.
const std::string kBoxTitle = "Plumwick";
// The main window's template size in dialog units: positions inside it scale with the window.
constexpr int kMainWidthDlu = 320;
constexpr int kMainHeightDlu = 151;

struct Game {
    std::string name;
    std::string file;
    std::string body;
};

std::string Bytes(std::size_t count) {
    std::string bytes(count, '\0');
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<char>('a' + i % 26);
    }
    return bytes;
}

struct LoggedRequest {
    std::string target;
    unsigned long long bytes = 0;
};

// The server's log: start_ms end_ms METHOD target "User-Agent" status bytes, written when each
// request has ended.
std::vector<LoggedRequest> ReadLog(const std::string& path) {
    std::vector<LoggedRequest> requests;
    std::istringstream in(ReadFile(path));
    for (std::string text; std::getline(in, text);) {
        std::istringstream fields(text);
        std::string start, end, method;
        LoggedRequest request;
        fields >> start >> end >> method >> request.target;
        const std::size_t last = text.find_last_of(' ');
        if (!fields || last == std::string::npos) {
            continue;
        }
        request.bytes = std::stoull(text.substr(last + 1));
        requests.push_back(request);
    }
    return requests;
}

std::string Join(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) {
        out += (out.empty() ? "" : " ") + name;
    }
    return out;
}

class LeavingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(xvfb.Start()) << xvfb.Error();
        ASSERT_TRUE(wm.Start(xvfb.Display())) << wm.Error();
    }

    // The catalogue with `games`, every body sent at `rate` bytes per second.
    void Serve(const std::vector<Game>& games, long long rate) {
        const std::string root = scratch.Path("catalogue");
        logPath = scratch.Path("server.log");
        MakeDirs(root + "/lists");
        MakeDirs(root + "/files");
        ASSERT_TRUE(
            server.Start({"--root", root, "--rate", std::to_string(rate), "--log", logPath}))
            << server.Error();
        std::string list;
        for (const Game& game : games) {
            WriteFile(root + "/files/" + game.file, game.body);
            list += game.name + ",http://127.0.0.1:" + std::to_string(server.Port()) + "/files/" +
                    game.file + "," + std::to_string(game.body.size() / 1024 + 1) + "," +
                    game.file + ",korvane-" + game.file + "\n";
            files.push_back(game.file);
        }
        WriteFile(root + "/lists/default.csv", list);
    }

    // A run that is still transferring when the tests act: a game already on the system (the
    // first line), a small installer that is a real program and must never run after the end,
    // and a big one that takes a minute.
    void ServeRunWithALongTransfer() {
        marker = scratch.Path("installer-ran");
        Serve({{"Harbour Lights", "harbour.bin", Bytes(1024)},
               {"Tide Pool", "tidepool.sh", "#!/bin/sh\necho ran > '" + marker + "'\n"},
               {"Moon Garden", "moongarden.bin", Bytes(4 * 1024 * 1024)}},
              64 * 1024);
        WriteFile(scratch.UserApplications() + "/korvane-harbour.bin.desktop",
                  "[Desktop Entry]\nType=Application\nName=Harbour Lights\nExec=true\n");
    }

    // The program, with its private directory under `tmpdir` (the scratch one when empty), its
    // requests sent to the server on `proxyPort` (the catalogue server's when 0).
    void StartProgram(CProgramRun& run, const std::string& tmpdir = "", int proxyPort = 0,
                      const std::vector<int>& ignored = {}) {
        QProcessEnvironment environment =
            ProgramEnvironment(xvfb.Display(), proxyPort != 0 ? proxyPort : server.Port());
        if (!tmpdir.empty()) {
            environment.insert("TMPDIR", QString::fromStdString(tmpdir));
        }
        privateDir = (tmpdir.empty() ? scratch.Root() + "/tmp" : tmpdir) + "/Plumwick-" +
                     std::to_string(geteuid()) + "/";
        ASSERT_TRUE(run.Start(PLUMWICK_PROGRAM, environment, scratch.Path("program.out"), ignored));
    }

    const std::string& Display() const { return xvfb.Display(); }

    // The one visible window with this title, or empty.
    std::string Window(const std::string& title) const {
        const std::vector<std::string> windows = VisibleWindows(Display(), title);
        return windows.size() == 1 ? windows.front() : std::string();
    }
    ::testing::AssertionResult WaitForWindow(CProgramRun& run, const std::string& title) {
        if (WaitUntil([&] { return !Window(title).empty() || !run.Running(); }, kWait) &&
            run.Running()) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "no window \"" << title << "\"; the program "
                                             << (run.Running() ? "runs" : "ended: " + run.Stderr());
    }

    std::string Private(const std::string& name) const { return privateDir + name; }
    bool OnDisk(const std::string& name) const {
        std::error_code error;
        return fs::file_size(Private(name), error) > 0 && !error;
    }
    // The big installer is arriving: its first bytes are on disk under either of its names.
    ::testing::AssertionResult WaitForTheLongTransfer(CProgramRun& run) {
        if (!WaitForWindow(run, kMainTitle)) {
            return ::testing::AssertionFailure() << "no main window: " << run.Stderr();
        }
        if (WaitUntil(
                [&] {
                    return !run.Running() || OnDisk("moongarden.bin") ||
                           OnDisk("moongarden.bin.part");
                },
                kWait) &&
            run.Running()) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "the transfer never began: " << run.Stderr();
    }

    // The server has logged the end of a request for `file`.
    bool Logged(const std::string& file) const {
        for (const LoggedRequest& request : ReadLog(logPath)) {
            if (request.target.find("/files/" + file) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    // What is left of the run in the private directory: the list, the installers, their parts.
    std::vector<std::string> Leftovers() const {
        std::vector<std::string> left;
        std::vector<std::string> names = {"Plumwick.csv"};
        for (const std::string& file : files) {
            names.push_back(file);
            names.push_back(file + ".part");
        }
        for (const std::string& name : names) {
            if (FileExists(Private(name))) {
                left.push_back(name);
            }
        }
        return left;
    }

    // A point of the main window given in its dialog units.
    QStringList At(const std::string& window, int xDlu, int yDlu) const {
        int width = 0;
        int height = 0;
        for (const std::string& line :
             Xdotool(Display(), {"getwindowgeometry", "--shell", QString::fromStdString(window)})) {
            if (line.rfind("WIDTH=", 0) == 0) {
                width = std::stoi(line.substr(6));
            } else if (line.rfind("HEIGHT=", 0) == 0) {
                height = std::stoi(line.substr(7));
            }
        }
        return {"mousemove", "--window", QString::fromStdString(window),
                QString::number(width * xDlu / kMainWidthDlu),
                QString::number(height * yDlu / kMainHeightDlu)};
    }
    void Activate(const std::string& window) {
        Xdotool(Display(), {"windowactivate", "--sync", QString::fromStdString(window)});
    }
    // "Exit Now" sits at 7,125 (55 x 17).
    void ClickExitNow(const std::string& main) {
        Activate(main);
        Xdotool(Display(), At(main, 7 + 27, 125 + 8) << "click"
                                                     << "1");
    }

    // The program ends within the bound of the signal sent at `sent`, as a confirmed exit ends.
    void ExpectEndedAfterSignal(CProgramRun& run, Clock::time_point sent) {
        const auto left = kSignalBound - std::chrono::duration_cast<std::chrono::milliseconds>(
                                             Clock::now() - sent);
        const bool ended = run.WaitForExit(std::max(left, std::chrono::milliseconds(0)));
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
        if (!ended) {
            ADD_FAILURE() << "still running " << took.count() << " ms after the signal";
            ASSERT_TRUE(run.WaitForExit(kWait)) << "and it did not end at all";
        }
        EXPECT_TRUE(run.ExitedNormally()) << "ended by the signal itself";
        EXPECT_EQ(run.ExitCode(), 0);
        const std::string output = run.Stderr();
        EXPECT_FALSE(HasSanitizerReport(output)) << output;
        EXPECT_TRUE(Leftovers().empty()) << Join(Leftovers());
    }

    ScratchEnv scratch;
    CXvfb xvfb;
    CWindowManager wm;
    CServerProcess server;
    std::string logPath;
    std::string privateDir;
    std::string marker;
    std::vector<std::string> files;
};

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

struct TmpdirCase {
    const char* name;
    bool fits;  // the private directory's paths can be built
};

void PrintTo(const TmpdirCase& c, std::ostream* out) {
    *out << c.name;
}

class LongTmpdir : public LeavingTest, public ::testing::WithParamInterface<TmpdirCase> {
  protected:
    // A folder whose path is exactly `length` characters long, made of folders of at most 200.
    std::string DeepFolder(std::size_t length) {
        std::string path = scratch.Path("deep");
        while (path.size() < length) {
            path += "/" + std::string(std::min<std::size_t>(200, length - path.size() - 1), 'd');
        }
        MakeDirs(path);
        return path;
    }
};

TEST_P(LongTmpdir, EitherTheWholeRunWorksOrTheListCountsAsFailed) {
    Serve({{"Tide Pool", "tidepool.bin", Bytes(8 * 1024)},
           {"Moon Garden", "moongarden.bin", Bytes(16 * 1024)}},
          0);
    // The shortest TMPDIR under which the longest name no longer fits in the private directory.
    const std::size_t tooDeep = kMaxPrivatePathLength - kMaxStoredNameLength -
                                ("/Plumwick-" + std::to_string(geteuid()) + "/").size() + 1;
    const std::string tmpdir = DeepFolder(GetParam().fits ? 300 : tooDeep);
    CProgramRun program;
    StartProgram(program, tmpdir);
    ASSERT_TRUE(WaitForWindow(program, kMainTitle));
    const std::string main = Window(kMainTitle);

    if (GetParam().fits) {
        // List loaded, both installers offered, each whole on disk.
        ASSERT_TRUE(WaitUntil(
            [&] {
                return !program.Running() ||
                       (VisibleWindows(Display(), kPromptTitle).size() == files.size() &&
                        ReadLog(logPath).size() == files.size() + 1);
            },
            kWait));
        ASSERT_TRUE(program.Running()) << program.Stderr();
        EXPECT_EQ(ReadFile(Private("tidepool.bin")), Bytes(8 * 1024));
        EXPECT_EQ(ReadFile(Private("moongarden.bin")), Bytes(16 * 1024));
        EXPECT_TRUE(OnDisk("Plumwick.csv"));
    }

    // The run is over either way (a failed list leaves nothing to do), so "Exit Now" asks
    // nothing and ends the program after the clean-up.
    ClickExitNow(main);
    ASSERT_TRUE(
        WaitUntil([&] { return !program.Running() || !Window(kQuestionTitle).empty(); }, kWait));
    ASSERT_FALSE(program.Running()) << "it asked \"" << kQuestionTitle << "\"";
    EXPECT_TRUE(program.ExitedNormally());
    EXPECT_EQ(program.ExitCode(), 0) << program.Stderr();
    EXPECT_TRUE(Leftovers().empty()) << Join(Leftovers());
    if (!GetParam().fits) {
        // Nothing asked for, nothing written but the lock, which must outlive the clean-up.
        EXPECT_TRUE(ReadLog(logPath).empty());
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(privateDir)) {
            left.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(left, std::vector<std::string>{"Plumwick.lock"});
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, LongTmpdir,
                         ::testing::Values(TmpdirCase{"ThreeHundredCharacters", true},
                                           TmpdirCase{"TooDeepForItsPaths", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
