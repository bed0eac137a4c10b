// The real program, built with a key pinned (a throwaway key the build made), on Xvfb against the
// real catalogue server: a list without a signature runs nothing; a signed one runs the job.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "system/sha256.h"
#include "tests/app/desktop_session.h"
#include "tests/support/scratch.h"
#include "tests/support/server_process.h"

namespace {

// Each fixture test gets its own scratch directory, X display and catalogue server, and judges the
// program from outside: by the server's log, window titles, files on disk and the exit code. SetUp
// publishes the games and an unsigned list; a test that wants it accepted signs it before starting
// the program. The last test needs none of this and only reads what the program prints about its
// key.
constexpr std::chrono::seconds kWait(45);
const std::string kMainTitle = "Korvane Games Download Utility";
const std::string kPromptTitle = "Plumwick message: Installer Ready";

struct Game {
    std::string name, file, bytes;
};

const std::vector<Game> kGames = {{"Moon Garden", "moon.sh", std::string(3000, 'm')},
                                  {"Tide Pool", "tide.sh", std::string(5000, 't')}};

std::string Sha256Of(const std::string& bytes) {
    CSha256 hash;
    hash.Add(bytes.data(), bytes.size());
    return hash.FinishHex();
}

// The targets the server logged, in order (the log's fourth field).
std::vector<std::string> Targets(const std::string& logPath) {
    std::vector<std::string> targets;
    std::istringstream in(ReadFile(logPath));
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string start, end, method, target;
        fields >> start >> end >> method >> target;
        targets.push_back(target);
    }
    return targets;
}

std::size_t CountFiles(const std::vector<std::string>& targets) {
    std::size_t count = 0;
    for (const std::string& target : targets) {
        // The list is requested through the same server, so only targets under /files/ count as
        // installers. The text is looked for anywhere because a proxied request can carry the host
        // in front of the path.
        count += target.find("/files/") != std::string::npos ? 1 : 0;
    }
    return count;
}

class SignedListTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(xvfb.Start()) << xvfb.Error();
        root = scratch.Path("catalogue");
        logPath = scratch.Path("server.log");
        MakeDirs(root + "/lists");
        MakeDirs(root + "/files");
        for (const Game& game : kGames) {
            WriteFile(root + "/files/" + game.file, game.bytes);
        }
        // The server starts before the list is written, because every list line holds its port.
        ASSERT_TRUE(server.Start({"--root", root, "--log", logPath})) << server.Error();
        for (const Game& game : kGames) {
            // The size is in whole KB, rounded up: 3000 bytes give (3000 + 1023) / 1024 = 3, and
            // 5000 give 5. The hash covers the same bytes that were written to disk.
            list += game.name + ",http://127.0.0.1:" + std::to_string(server.Port()) + "/files/" +
                    game.file + "," + std::to_string((game.bytes.size() + 1023) / 1024) + "," +
                    game.file + "," + game.name + ",sha256:" + Sha256Of(game.bytes) + "\n";
        }
        WriteFile(root + "/lists/default.csv", list);
    }

    // Signed with the key the program pins; the server serves the signature beside the list.
    void SignTheList(int seq) {
        const std::string listPath = root + "/lists/default.csv";
        // The signature covers the list's exact bytes and the -t comment with its sequence number,
        // so sign only after the last change to the list.
        const std::string command =
            "minisign -S -s '" PINNED_SECRET_KEY "' -m '" + listPath +
            "' -t 'plumwick-list game=Plumwick.exe seq=" + std::to_string(seq) +
            " expires=2099-12-31' >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    void StartProgram(CProgramRun& run) {
        const QProcessEnvironment environment = ProgramEnvironment(xvfb.Display(), server.Port());
        ASSERT_TRUE(run.Start(PINNED_PROGRAM, environment, scratch.Path("program.out")));
    }

    std::size_t Prompts() const { return VisibleWindows(xvfb.Display(), kPromptTitle).size(); }

    // "Exit Now" by the keyboard: the list has the focus first, Tab moves to the button.
    void PressExitNow() {
        const auto windows = VisibleWindows(xvfb.Display(), kMainTitle);
        ASSERT_EQ(windows.size(), 1u);
        // This fixture starts no window manager, so the window gets the focus directly instead of
        // being activated through one.
        Xdotool(xvfb.Display(), {"windowfocus", "--sync", QString::fromStdString(windows[0]), "key",
                                 "--delay", "100", "Tab", "space"});
    }

    // Members are destroyed in reverse order, so the scratch directory outlasts the server whose
    // root and log lie in it.
    ScratchEnv scratch;
    CXvfb xvfb;
    CServerProcess server;
    std::string root, logPath, list;
};

TEST_F(SignedListTest, WithoutASignatureNothingIsLoadedAndNoInstallerRequested) {
    CProgramRun program;
    StartProgram(program);
    ASSERT_TRUE(WaitUntil([&] { return !Targets(logPath).empty() || !program.Running(); }, kWait));
    // Time for an installer request, had the list been taken.
    ASSERT_FALSE(WaitUntil([&] { return CountFiles(Targets(logPath)) > 0 || Prompts() > 0; },
                           std::chrono::seconds(2)));
    ASSERT_TRUE(program.Running()) << program.Stderr();
    EXPECT_EQ(VisibleWindows(xvfb.Display(), kMainTitle).size(), 1u);
    // Nothing is left to do, so leaving asks nothing.
    PressExitNow();
    ASSERT_TRUE(program.WaitForExit(kWait));
    EXPECT_EQ(program.ExitCode(), 0) << program.Stderr();
    // A refused list must not leave a sequence number behind.
    EXPECT_FALSE(FileExists(scratch.Path("home/.local/state/Plumwick/Plumwick.seq")));
}

TEST_F(SignedListTest, ASignedListRunsTheWholeJob) {
    SignTheList(3);
    CProgramRun program;
    StartProgram(program);
    // The wait also stops when the program dies; the check after it tells the two outcomes apart.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return !program.Running() ||
                   (Prompts() == kGames.size() && CountFiles(Targets(logPath)) == kGames.size());
        },
        kWait))
        << program.Stderr();
    ASSERT_TRUE(program.Running()) << program.Stderr();
    // Compare before leaving, since a normal exit clears the downloads away. Comparing inside
    // EXPECT_TRUE keeps a mismatch from printing thousands of bytes.
    for (const Game& game : kGames) {
        EXPECT_TRUE(ReadFile(scratch.TempDir() + game.file) == game.bytes) << game.file;
    }
    // The number passed to SignTheList comes back as the stored one.
    EXPECT_EQ(ReadFile(scratch.Path("home/.local/state/Plumwick/Plumwick.seq")), "3\n");
    PressExitNow();
    ASSERT_TRUE(program.WaitForExit(kWait));
    EXPECT_EQ(program.ExitCode(), 0) << program.Stderr();
}

TEST(PinnedBuild, VersionNamesTheKeyIdAsMinisignDoes) {
    const std::string pub = ReadFile(PINNED_PUBLIC_KEY);
    // The id as minisign wrote it in the comment line, to its end.
    const std::size_t from = pub.find("public key ") + 11;
    const std::string id = pub.substr(from, pub.find('\n', from) - from);
    std::string said;
    // The offscreen platform lets this run without a display. If popen fails, the text stays empty
    // and the expectation below fails.
    if (FILE* out = popen("QT_QPA_PLATFORM=offscreen '" PINNED_PROGRAM "' --version", "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, out) != nullptr) {
            said += buffer;
        }
        pclose(out);
    }
    // The newlines on both sides demand a whole line, so a longer id that merely starts with this
    // one does not match.
    EXPECT_NE(said.find("\nList key: " + id + "\n"), std::string::npos) << said;
}

}  // namespace
