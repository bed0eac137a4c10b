// The real program on Xvfb against the real catalogue server over 127.0.0.1. The program asks
// for its compiled-in list host; http_proxy sends that request, and every installer's, to the
// server, which answers the proxy's absolute targets.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "build_settings.h"
#include "tests/app/desktop_session.h"
#include "tests/support/scratch.h"
#include "tests/support/server_process.h"

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::seconds kWait(45);
const std::string kMainTitle = "Korvane Games Download Utility";
const std::string kPromptTitle = "Plumwick message: Installer Ready";
const std::string kListTarget = "http://" LIST_SERVER_HOST "/games_csv.asp?game=";

struct Game {
    const char* name;
    const char* file;
    const char* pattern;
    std::size_t bytes;
    std::size_t listedKb = 0;  // the size the list gives; 0 for the real one
};

// Listed out of alphabetical order, so a sorted list or run shows; Lantern Keep is the one the
// tests mark as present.
const std::vector<Game> kGames = {
    {"Tide Pool", "tidepool.bin", "korvane-tidepool", 160 * 1024},
    {"Lantern Keep", "lanternkeep.bin", "korvane-lanternkeep", 64 * 1024},
    {"Moon Garden", "moongarden.bin", "korvane-moongarden", 128 * 1024},
    {"Harbour Lights", "harbourlights.bin", "korvane-harbourlights", 128 * 1024},
};
const Game& kPresentGame = kGames[1];
// Every installer takes a good half second, so a transfer started before the one before it had
// ended shows plainly in the server's times.
constexpr long long kRate = 256 * 1024;

// Bytes that differ from file to file and along each file, so a mixed-up or shifted file shows.
std::string InstallerBytes(const Game& game) {
    std::string bytes(game.bytes, '\0');
    std::uint32_t x = static_cast<std::uint32_t>(std::hash<std::string>{}(game.file));
    for (char& c : bytes) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    return bytes;
}

struct Request {
    long long startMs = 0;
    long long endMs = 0;
    std::string target;
    std::string agent;
    int status = 0;
    unsigned long long bytes = 0;
};

// The server's log: start_ms end_ms METHOD target "User-Agent" status bytes, one line per
// request, written when it has ended. The agent may hold blanks; it holds no quotes.
std::vector<Request> ReadLog(const std::string& path) {
    std::vector<Request> requests;
    std::istringstream in(ReadFile(path));
    for (std::string text; std::getline(in, text);) {
        const std::size_t open = text.find(" \"");
        const std::size_t close = text.rfind("\" ");
        if (open == std::string::npos || close == std::string::npos || close <= open) {
            continue;
        }
        Request r;
        std::string method;
        std::istringstream head(text.substr(0, open));
        head >> r.startMs >> r.endMs >> method >> r.target;
        r.agent = text.substr(open + 2, close - open - 2);
        std::istringstream tail(text.substr(close + 2));
        tail >> r.status >> r.bytes;
        if (head && tail && method == "GET") {
            requests.push_back(r);
        }
    }
    return requests;
}

std::string Describe(const std::vector<Request>& requests) {
    std::string out;
    for (const Request& r : requests) {
        out += "  " + std::to_string(r.startMs) + "-" + std::to_string(r.endMs) + " " + r.target +
               " \"" + r.agent + "\" " + std::to_string(r.status) + " " + std::to_string(r.bytes) +
               "\n";
    }
    return out;
}

bool IsListRequest(const Request& r) {
    return r.target.rfind(kListTarget, 0) == 0;
}

std::size_t CountLists(const std::vector<Request>& requests) {
    std::size_t count = 0;
    for (const Request& r : requests) {
        count += IsListRequest(r) ? 1 : 0;
    }
    return count;
}

class EndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(xvfb.Start()) << xvfb.Error(); }

    // The catalogue with `games`, served at `rate` bytes per second.
    void ServeCatalogue(const std::vector<Game>& games, long long rate) {
        root = scratch.Path("catalogue");
        logPath = scratch.Path("server.log");
        MakeDirs(root + "/lists");
        MakeDirs(root + "/files");
        for (const Game& game : games) {
            WriteFile(root + "/files/" + game.file, InstallerBytes(game));
        }
        ASSERT_TRUE(
            server.Start({"--root", root, "--rate", std::to_string(rate), "--log", logPath}))
            << server.Error();
        list.clear();
        for (const Game& game : games) {
            list += std::string(game.name) + ",http://127.0.0.1:" + std::to_string(server.Port()) +
                    "/files/" + game.file + "," +
                    std::to_string(game.listedKb != 0 ? game.listedKb : game.bytes / 1024) + "," +
                    game.file + "," + game.pattern + "\n";
        }
        WriteFile(root + "/lists/default.csv", list);
    }

    // An entry in the user's applications folder whose name holds the game's pattern.
    void MarkPresent(const Game& game) {
        WriteFile(
            scratch.UserApplications() + "/" + game.pattern + ".desktop",
            std::string("[Desktop Entry]\nType=Application\nName=") + game.name + "\nExec=true\n");
    }

    void StartProgram(CProgramRun& run, const std::string& binary = PLUMWICK_PROGRAM) {
        const QProcessEnvironment environment = ProgramEnvironment(xvfb.Display(), server.Port());
        const std::string output = scratch.Path("program-" + std::to_string(++programs) + ".out");
        ASSERT_TRUE(run.Start(binary, environment, output)) << binary;
    }

    std::vector<Request> Requests() const { return ReadLog(logPath); }

    std::size_t MainWindows() const { return VisibleWindows(xvfb.Display(), kMainTitle).size(); }
    std::size_t Prompts() const { return VisibleWindows(xvfb.Display(), kPromptTitle).size(); }

    // Waits until the run is over: a prompt per missing installer and every request logged.
    ::testing::AssertionResult WaitForTheRun(CProgramRun& run, std::size_t installers) {
        const bool over = WaitUntil(
            [&] {
                return !run.Running() ||
                       (Prompts() == installers && Requests().size() >= installers + 1);
            },
            kWait);
        if (!run.Running()) {
            return ::testing::AssertionFailure() << "the program ended early:\n" << run.Stderr();
        }
        if (!over) {
            return ::testing::AssertionFailure() << Prompts() << " prompts; requests:\n"
                                                 << Describe(Requests());
        }
        return ::testing::AssertionSuccess();
    }

    // The list has the focus first; Tab moves it to "Exit Now", and space presses it.
    void PressExitNow() {
        const auto windows = VisibleWindows(xvfb.Display(), kMainTitle);
        ASSERT_EQ(windows.size(), 1u);
        Xdotool(xvfb.Display(), {"windowraise", QString::fromStdString(windows[0])});
        Xdotool(xvfb.Display(), {"windowfocus", "--sync", QString::fromStdString(windows[0]), "key",
                                 "--delay", "100", "Tab", "space"});
    }

    void PressEsc() {
        const auto windows = VisibleWindows(xvfb.Display(), kMainTitle);
        ASSERT_EQ(windows.size(), 1u);
        Xdotool(xvfb.Display(),
                {"windowfocus", "--sync", QString::fromStdString(windows[0]), "key", "Escape"});
    }

    std::string TempDir() const { return scratch.TempDir(); }

    ScratchEnv scratch;
    CXvfb xvfb;
    CServerProcess server;
    std::string root;
    std::string logPath;
    std::string list;
    int programs = 0;
};

TEST_F(EndToEndTest, FetchesTheListThenEachMissingInstallerInOrderAndExitNowCleansUp) {
    ServeCatalogue(kGames, kRate);
    MarkPresent(kPresentGame);
    CProgramRun program;
    StartProgram(program);
    ASSERT_TRUE(WaitForTheRun(program, kGames.size() - 1));

    const std::vector<Request> requests = Requests();
    ASSERT_EQ(requests.size(), kGames.size()) << Describe(requests);
    EXPECT_EQ(requests[0].target, kListTarget + "Plumwick.exe");
    std::vector<std::string> expected;
    for (const Game& game : kGames) {
        if (&game != &kPresentGame) {
            expected.push_back("http://127.0.0.1:" + std::to_string(server.Port()) + "/files/" +
                               game.file);
        }
    }
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const Request& r = requests[i];
        EXPECT_EQ(r.agent, "Plumwick") << r.target;
        EXPECT_EQ(r.status, 200) << r.target;
        if (i > 0) {
            EXPECT_EQ(r.target, expected[i - 1]) << "installer " << i;
            // Each request began only once the one before it had ended; a little slack for
            // the server's own clock reading after the last byte.
            EXPECT_GE(r.startMs, requests[i - 1].endMs - 100) << Describe(requests);
        }
    }

    const std::string temp = TempDir();
    EXPECT_EQ(ReadFile(temp + "Plumwick.csv"), list);
    for (const Game& game : kGames) {
        if (&game == &kPresentGame) {
            EXPECT_FALSE(FileExists(temp + game.file));
        } else {
            EXPECT_TRUE(ReadFile(temp + game.file) == InstallerBytes(game)) << game.file;
        }
    }

    // Nothing is left to download, so "Exit Now" ends the program without a question.
    PressExitNow();
    ASSERT_TRUE(program.WaitForExit(kWait))
        << "still running; windows: " << MainWindows() << " main, " << Prompts() << " prompts";
    EXPECT_TRUE(program.ExitedNormally());
    EXPECT_EQ(program.ExitCode(), 0) << program.Stderr();
    EXPECT_FALSE(FileExists(temp + "Plumwick.csv"));
    for (const Game& game : kGames) {
        EXPECT_FALSE(FileExists(temp + game.file)) << game.file;
    }
    EXPECT_EQ(Requests().size(), kGames.size()) << Describe(Requests());
}

TEST_F(EndToEndTest, SecondStartWhileTheFirstRunsEndsAtOnceWithoutAWindow) {
    ServeCatalogue(kGames, kRate);
    MarkPresent(kPresentGame);
    CProgramRun first;
    StartProgram(first);
    ASSERT_TRUE(WaitUntil([&] { return MainWindows() == 1 || !first.Running(); }, kWait));
    ASSERT_TRUE(first.Running()) << first.Stderr();

    CProgramRun second;
    StartProgram(second);
    ASSERT_TRUE(second.WaitForExit(kWait)) << "the second start kept running";
    EXPECT_TRUE(second.ExitedNormally());
    EXPECT_EQ(second.ExitCode(), 0) << second.Stderr();
    EXPECT_EQ(MainWindows(), 1u);

    // The first goes on unchanged, and the list was asked for once only.
    ASSERT_TRUE(WaitForTheRun(first, kGames.size() - 1));
    EXPECT_EQ(CountLists(Requests()), 1u) << Describe(Requests());
    EXPECT_EQ(MainWindows(), 1u);
}

TEST_F(EndToEndTest, StartAfterTheFirstWasKilledRunsNormally) {
    ServeCatalogue(kGames, kRate);
    CProgramRun first;
    StartProgram(first);
    // By its list request the first holds the lock.
    ASSERT_TRUE(WaitUntil(
        [&] { return !first.Running() || (MainWindows() == 1 && CountLists(Requests()) == 1); },
        kWait));
    ASSERT_TRUE(first.Running()) << first.Stderr();
    first.Signal(SIGKILL);
    ASSERT_TRUE(first.WaitForExit(kWait));
    EXPECT_FALSE(first.ExitedNormally());
    ASSERT_TRUE(WaitUntil([&] { return MainWindows() == 0; }, kWait));

    CProgramRun second;
    StartProgram(second);
    ASSERT_TRUE(WaitUntil(
        [&] { return !second.Running() || (MainWindows() == 1 && CountLists(Requests()) == 2); },
        kWait))
        << Describe(Requests());
    ASSERT_TRUE(second.Running()) << second.Stderr();
    for (const Request& r : Requests()) {
        if (IsListRequest(r)) {
            EXPECT_EQ(r.target, kListTarget + "Plumwick.exe");
            EXPECT_EQ(r.status, 200);
        }
    }
}

TEST_F(EndToEndTest, RenamedCopyAsksForItsOwnGame) {
    ServeCatalogue(kGames, kRate);
    MarkPresent(kPresentGame);
    const std::string copy = scratch.Path("bin/Starfall Gold 1.5");
    MakeDirs(scratch.Path("bin"));
    fs::copy_file(PLUMWICK_PROGRAM, copy);
    CProgramRun program;
    StartProgram(program, copy);
    ASSERT_TRUE(WaitForTheRun(program, kGames.size() - 1));

    const std::vector<Request> requests = Requests();
    ASSERT_EQ(requests.size(), kGames.size()) << Describe(requests);
    EXPECT_EQ(requests[0].target, kListTarget + "Starfall%20Gold%201.exe");
    for (const Request& r : requests) {
        EXPECT_EQ(r.agent, "Starfall Gold 1") << r.target;
        EXPECT_EQ(r.status, 200) << r.target;
    }
}

// Esc ends the window at once, with an installer still arriving: the process must end cleanly
// under the sanitizers too, and leave its files behind. The list understates the size so that
// every block moves the figure: the worker reads, writes and posts without a pause while the
// program ends under it. The body stays within the bound that size allows (twice it and a
// megabyte), and the server is slow enough that it takes half a minute.
TEST_F(EndToEndTest, EscWhileAnInstallerArrivesExitsCleanly) {
    const Game big = {"Starfall Gold", "starfall.bin", "korvane-starfall", 1024 * 1024, 1};
    ServeCatalogue({big}, 32 * 1024);
    CProgramRun program;
    StartProgram(program);
    const std::string temp = TempDir();
    const std::string installer = temp + big.file + ".part";  // its name while it arrives
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::error_code error;
            const auto size = fs::file_size(installer, error);
            return !program.Running() || (!error && size > 0);
        },
        kWait));
    ASSERT_TRUE(program.Running()) << program.Stderr();
    ASSERT_TRUE(WaitUntil([&] { return MainWindows() == 1; }, kWait));

    PressEsc();
    ASSERT_TRUE(program.WaitForExit(kWait)) << "Esc did not end the program";
    EXPECT_TRUE(program.ExitedNormally());
    EXPECT_EQ(program.ExitCode(), 0);
    const std::string output = program.Stderr();
    EXPECT_FALSE(HasSanitizerReport(output)) << output;
    EXPECT_EQ(ReadFile(temp + "Plumwick.csv"), list);

    // The installer's body was cut off by the end: the transfer was still under way.
    ASSERT_TRUE(WaitUntil([&] { return Requests().size() == 2; }, kWait)) << Describe(Requests());
    EXPECT_LT(Requests()[1].bytes, big.bytes) << Describe(Requests());
}

// Esc ends the program at once, without the clean-up: the installer that was arriving stays only
// under its part name, so no half file ever has the installer's own name.
TEST_F(EndToEndTest, EscDuringATransferLeavesOnlyThePartOfTheInstaller) {
    const Game big = {"Starfall Gold", "starfall.bin", "korvane-starfall", 16 * 1024 * 1024};
    ServeCatalogue({big}, 1024 * 1024);
    CProgramRun program;
    StartProgram(program);
    const std::string temp = TempDir();
    const std::string part = temp + big.file + ".part";
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::error_code error;
            const auto size = fs::file_size(part, error);
            return !program.Running() || (!error && size > 0);
        },
        kWait));
    ASSERT_TRUE(program.Running()) << program.Stderr();
    EXPECT_FALSE(FileExists(temp + big.file)) << "a name of its own while it arrives";
    ASSERT_TRUE(WaitUntil([&] { return MainWindows() == 1; }, kWait));

    PressEsc();
    ASSERT_TRUE(program.WaitForExit(kWait)) << "Esc did not end the program";
    EXPECT_EQ(program.ExitCode(), 0);
    EXPECT_FALSE(FileExists(temp + big.file));
    EXPECT_TRUE(FileExists(part));
    EXPECT_EQ(ReadFile(temp + "Plumwick.csv"), list);
    EXPECT_FALSE(FileExists(temp + "Plumwick.csv.part"));
    ASSERT_TRUE(WaitUntil([&] { return Requests().size() == 2; }, kWait)) << Describe(Requests());
    EXPECT_LT(Requests()[1].bytes, big.bytes) << "the transfer was still under way";
    EXPECT_EQ(program.Stderr(), "") << "a run the user ends prints nothing";
}

}  // namespace
