// The leaving tests' fixture: the catalogue served, the program started, its windows driven.
#pragma once

// Leaving the real program at any moment, on Xvfb under a window manager (openbox), driven from
// outside the way a user's desktop does it. The program asks for its compiled-in list host;
// http_proxy sends every request to the real catalogue server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/desktop_session.h"
#include "tests/support/scratch.h"
#include "tests/support/server_process.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline constexpr std::chrono::seconds kWait(45);
// How soon a signal must have ended the program, counted from the moment it was sent.
inline constexpr std::chrono::milliseconds kSignalBound(2000);

inline const std::string kMainTitle = "Korvane Games Download Utility";
inline const std::string kPromptTitle = "Plumwick message: Installer Ready";
inline const std::string kQuestionTitle = "Verify";
inline const std::string kAboutTitle = "About Plumwick";
// Boxes given no caption (the reminder, the click messages) show the application's name.
inline const std::string kBoxTitle = "Plumwick";
// The main window's template size in dialog units: positions inside it scale with the window.
inline constexpr int kMainWidthDlu = 320;
inline constexpr int kMainHeightDlu = 151;

struct Game {
    std::string name;
    std::string file;
    std::string body;
};

inline std::string Bytes(std::size_t count) {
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
inline std::vector<LoggedRequest> ReadLog(const std::string& path) {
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

inline std::string Join(const std::vector<std::string>& names) {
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

    // The list and every installer served have arrived, and each installer's prompt is open.
    ::testing::AssertionResult WaitForEveryInstallerOffered(CProgramRun& run) {
        const auto offered = [&] {
            return VisibleWindows(Display(), kPromptTitle).size() == files.size() &&
                   ReadLog(logPath).size() == files.size() + 1;
        };
        WaitUntil([&] { return !run.Running() || offered(); }, kWait);
        if (!run.Running()) {
            return ::testing::AssertionFailure() << "the program ended: " << run.Stderr();
        }
        return offered() ? ::testing::AssertionSuccess()
                         : ::testing::AssertionFailure() << "not every installer was offered";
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
