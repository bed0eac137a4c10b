// The whole download run without a window: a recording view, a notice window of the layer, and a
// loopback catalogue server reached through the proxy variables, so the compiled-in list host
// works.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <climits>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/game_list.h"
#include "coordinator/download_coordinator.h"
#include "system/messages.h"
#include "system/thread.h"
#include "tests/support/catalogue_server.h"
#include "tests/support/headless_run.h"
#include "tests/support/pump.h"
#include "tests/support/scratch.h"

namespace {

using Clock = CatalogueServer::Clock;

// The expected content of a served installer: the tests below look for moon.sh filled with 'm' and
// star.sh with 's', so a mixed-up file shows as well as a short one.
std::string Body(std::size_t size, char fill) {
    return std::string(size, fill);
}

// GoogleTest builds this fixture anew for each test, so each has its own folders, server and
// coordinator. A test sets up the list and files, calls StartRun, then pumps messages until
// AllDone; the run's results are read from the recording view, the server's log, the files in
// TempDir and the global g_gameList.
class Run : public testing::Test {
  protected:
    // g_gameList and g_stopRequested are globals that outlive a fixture. The Leaving tests, for
    // one, end with the stop flag set and a record still Downloading, which would spoil the next
    // test in the same process.
    void SetUp() override { ResetRunState(); }

    // Lines: title, file name, size in KB, pattern; the file is served with that many KB.
    void ServeGames(const std::vector<CatalogueServer::Game>& games) { server.ServeGames(games); }

    // Until no worker runs, then a little longer for what they posted last.
    bool PumpUntilWorkersEnd() {
        bool ended = PumpUntil([] { return CWinThread::RunningThreads() == 0; });
        // Pumped even when the wait above timed out; the return value tells only whether the
        // workers ended.
        PumpFor(100);
        return ended;
    }

    std::vector<std::string> LoggedPaths() { return server.LoggedPaths(); }

    // Members are destroyed in reverse order, so the scratch environment declared first outlives
    // the server and the coordinator that use it.
    ScratchEnv env;
    CatalogueServer server;
    HeadlessRun headless;
    // Both references point into headless and so must be declared after it.
    RecordingView& view = headless.view;
    CDownloadCoordinator& coordinator = headless.coordinator;
};

TEST_F(Run, FetchesEveryWaitingInstallerInListOrderOneAtATime) {
    ServeGames({{"Moon Garden", "moon.sh", 3, "Moon Garden"},
                {"Tide Pool", "tide.sh", 2, "Tide Pool"},
                {"Star Ace", "star.sh", 1, "Star Ace"}});
    coordinator.StartRun();
    // StartRun returns with the work still outstanding; the run is carried on while PumpUntil
    // handles messages.
    EXPECT_FALSE(headless.AllDone());
    ASSERT_TRUE(PumpUntil([&] { return headless.AllDone(); }));

    // The whole sequence is compared, so an extra or swapped view call fails the test. The bar's
    // positions on the way are not among these steps; they are looked up in view.progress further
    // down.
    EXPECT_EQ(view.Steps(),
              (std::vector<std::string>{
                  "RefreshList", "RefreshList", "SelectLine(0)",  // list loaded, 0 starts
                  "RefreshList", "OpenInstallPrompt(0)",          // 0 ready
                  "RefreshList", "SelectLine(1)", "RefreshList", "OpenInstallPrompt(1)",
                  "RefreshList", "SelectLine(2)", "RefreshList", "OpenInstallPrompt(2)",
                  "SetProgress(0)", "HideProgress"}));
    EXPECT_EQ(view.mostDownloading, 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(g_gameList[i].state, Ready) << i;
    }
    // Three list lines fill slots 0 to 2, so the next slot must be untouched.
    EXPECT_EQ(g_gameList[3].state, Empty);
    EXPECT_EQ(ReadFile(env.TempDir() + "moon.sh"), Body(3 * 1024, 'm'));
    EXPECT_EQ(ReadFile(env.TempDir() + "star.sh"), Body(1024, 's'));

    std::vector<CatalogueServer::Request> log = server.Log();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].path, "/games_csv.asp?game=coordinator_run_test.exe");
    EXPECT_EQ(log[1].path, "/files/moon.sh");
    EXPECT_EQ(log[2].path, "/files/tide.sh");
    EXPECT_EQ(log[3].path, "/files/star.sh");
    // Starting at 1 compares the first installer with the list request too: no request may start
    // before the previous one has ended.
    for (std::size_t i = 1; i < log.size(); ++i) {
        EXPECT_GE(log[i].start, log[i - 1].end) << "request " << i << " overlapped the one before";
    }
    // The 3 KB installer moved the bar in its own steps.
    EXPECT_NE(std::find(view.progress.begin(), view.progress.end(), 16), view.progress.end());

    // All done: leaving asks nothing.
    EXPECT_TRUE(coordinator.RequestExit());
    // The last call is still the one that ended the run, so no AskYesNo was recorded after it.
    EXPECT_EQ(view.calls.back(), "HideProgress");
}

// The middle record's pattern, "tide-pool", differs from its title, "Tide Pool". The file in the
// applications folder carries the pattern, so it is the pattern that makes the record Present. The
// run must then step from record 0 straight to record 2.
TEST_F(Run, PresentRecordIsNeverRequested) {
    WriteFile(env.UserApplications() + "/tide-pool.desktop", "");
    ServeGames({{"Moon Garden", "moon.sh", 1, "Moon Garden"},
                {"Tide Pool", "tide.sh", 1, "tide-pool"},
                {"Star Ace", "star.sh", 1, "Star Ace"}});
    coordinator.StartRun();
    ASSERT_TRUE(PumpUntil([&] { return headless.AllDone(); }));
    EXPECT_EQ(LoggedPaths(),
              (std::vector<std::string>{"/games_csv.asp?game=coordinator_run_test.exe",
                                        "/files/moon.sh", "/files/star.sh"}));
    EXPECT_EQ(g_gameList[1].state, Present);
    EXPECT_EQ(g_gameList[0].state, Ready);
    EXPECT_EQ(g_gameList[2].state, Ready);
}

// With no record left Waiting, the loaded list brings one RefreshList and the run ends: no
// SelectLine, no prompt, and the list itself as the only request.
TEST_F(Run, NothingWaitingEndsAtOnce) {
    WriteFile(env.UserDesktop() + "/Moon Garden", "");
    ServeGames({{"Moon Garden", "moon.sh", 1, "Moon Garden"}, {"Blank", "blank.sh", 1, ""}});
    coordinator.StartRun();
    ASSERT_TRUE(PumpUntil([&] { return headless.AllDone(); }));
    EXPECT_EQ(view.Steps(),
              (std::vector<std::string>{"RefreshList", "SetProgress(0)", "HideProgress"}));
    EXPECT_EQ(LoggedPaths().size(), 1u);
    EXPECT_TRUE(coordinator.RequestExit());
    EXPECT_EQ(view.calls.back(), "HideProgress");  // no question
}

TEST_F(Run, FailedInstallerIsMarkedAndTheRunGoesOn) {
    server.AddFile("moon.sh", Body(1024, 'm'));
    // The list is written by hand here because ServeGames would also serve each listed file.
    // lost.sh is listed but never added to the server, so its request fails while moon.sh
    // succeeds.
    server.SetList("Lost," + server.FileUrl("lost.sh") + ",1,lost.sh,Lost\n" + "Moon Garden," +
                   server.FileUrl("moon.sh") + ",1,moon.sh,Moon Garden\n");
    coordinator.StartRun();
    ASSERT_TRUE(PumpUntil([&] { return headless.AllDone(); }));
    EXPECT_EQ(g_gameList[0].state, Failed);
    EXPECT_STREQ(g_gameList[0].displayText, "Lost -  Download failed.");
    EXPECT_EQ(g_gameList[1].state, Ready);
    EXPECT_FALSE(FileExists(env.TempDir() + "lost.sh"));
    EXPECT_EQ(view.Steps(),
              (std::vector<std::string>{"RefreshList", "RefreshList", "SelectLine(0)",
                                        "RefreshList",  // 0 failed: no prompt
                                        "RefreshList", "SelectLine(1)", "RefreshList",
                                        "OpenInstallPrompt(1)", "SetProgress(0)", "HideProgress"}));

    // The status: "1 of 2", none, "2 of 2" counting up to its whole size, none; then the end of
    // the run with its one failure.
    std::vector<int> ordinals;
    const TransferStatus* lastOfSecond = nullptr;
    for (const TransferStatus& status : view.statuses) {
        // Runs of equal ordinals collapse to one entry: 1, 1, 0, 2, 2, 0 would give 1, 0, 2, 0.
        // The else branch is reached only when the status before this one has the same ordinal, so
        // there is a previous element for &status - 1 to point at, and the bytes compared belong
        // to the same installer.
        if (ordinals.empty() || ordinals.back() != status.ordinal) {
            ordinals.push_back(status.ordinal);
        } else if (status.ordinal > 0) {
            EXPECT_GE(status.bytes, (&status - 1)->bytes) << "bytes never go back";
        }
        // The total stays 2 throughout: the failure of the first installer does not take it out of
        // the count.
        if (status.ordinal > 0) {
            EXPECT_EQ(status.count, 2);
        }
        if (status.ordinal == 2) {
            lastOfSecond = &status;
        }
    }
    EXPECT_EQ(ordinals, (std::vector<int>{1, 0, 2, 0}));
    ASSERT_NE(lastOfSecond, nullptr);
    // The list gives the size as 1 KB, and the last status of the second installer must reach all
    // 1024 bytes.
    EXPECT_EQ(lastOfSecond->bytes, 1024);
    EXPECT_EQ(lastOfSecond->expected, 1024);
    EXPECT_EQ(view.runEnds, std::vector<int>{1});
}

TEST_F(Run, FailedListLoadsNothingAndKeepsTheInstructions) {
    // The server answers the list request with status 404. Had the stale file written below been
    // read instead, slot 0 would hold "Stale" and the check over all records would fail.
    server.SetList("Moon Garden,x,1,moon.sh,Moon\n", 404);
    // A list left by an earlier run must not be read as this run's.
    WriteFile(env.TempDir() + "Plumwick.csv", "Stale,http://127.0.0.1:1/x,1,stale.sh,Stale\n");
    coordinator.StartRun();
    ASSERT_TRUE(PumpUntil([&] { return headless.AllDone(); }));
    // The window is told why: the list could not be downloaded.
    EXPECT_EQ(view.Steps(),
              (std::vector<std::string>{"ShowListProblem(1)", "SetProgress(0)", "HideProgress"}));
    EXPECT_FALSE(headless.ListLoaded());  // clicks on the instruction lines stay ignored
    EXPECT_TRUE(view.statuses.empty());
    EXPECT_TRUE(view.runEnds.empty()) << "no run of installers, so no end of one to tell";
    for (const GameRecord& record : g_gameList.records) {
        ASSERT_EQ(record.state, Empty);
    }
    EXPECT_TRUE(coordinator.RequestExit());
}

// A list past its bound ends its transfer as too large, and the window is told that reason.
TEST_F(Run, ListPastItsBoundSaysItIsTooLarge) {
    std::string list;
    // Stops at the first size above kMaxListBytes, so the list is over the bound by at most one
    // line. Each line is well formed, which leaves the size as the reason for the refusal.
    while (list.size() <= kMaxListBytes) {
        list += "Moon Garden,http://127.0.0.1:1/moon.sh,1,moon.sh,Moon Garden\n";
    }
    server.SetList(list);
    coordinator.StartRun();
    ASSERT_TRUE(PumpUntil([&] { return headless.AllDone(); }));
    EXPECT_EQ(view.Steps(),
              (std::vector<std::string>{"ShowListProblem(7)", "SetProgress(0)", "HideProgress"}));
    EXPECT_EQ(coordinator.State().listProblem, ListProblem::TooLarge);
    EXPECT_FALSE(headless.ListLoaded());
}

TEST_F(Run, WorkersThatCannotStartCountAsFailed) {
    ServeGames({{"Moon Garden", "moon.sh", 1, "Moon Garden"}, {"Star Ace", "star.sh", 1, "Star"}});
    // The list's worker starts; every one after the list loaded does not.
    bool startsFail = false;
    TransferOptions options;
    options.startThread = [&](CWinThread& thread) {
        return startsFail ? FALSE : thread.CreateThread();
    };
    coordinator.SetTransferOptions(options);
    // The first RefreshList comes once the list is loaded, after its own worker was started. From
    // then on the hook returns FALSE for each installer's worker.
    view.onRefresh = [&] { startsFail = true; };
    coordinator.StartRun();
    ASSERT_TRUE(PumpUntil([&] { return headless.AllDone(); }));
    EXPECT_EQ(g_gameList[0].state, Failed);
    EXPECT_EQ(g_gameList[1].state, Failed);
    // Only the list was requested. Both records end as Failed without any transfer, and the run
    // still has to reach its end.
    EXPECT_EQ(LoggedPaths().size(), 1u);
}

// With not even the list's worker running, no transfer can report back, yet the run must still
// come to AllDone rather than wait for good.
TEST_F(Run, ListWorkerThatCannotStartEndsTheRun) {
    TransferOptions options;
    options.startThread = [](CWinThread&) { return FALSE; };
    coordinator.SetTransferOptions(options);
    coordinator.StartRun();
    ASSERT_TRUE(PumpUntil([&] { return headless.AllDone(); }));
    EXPECT_TRUE(LoggedPaths().empty());
}

TEST_F(Run, ProgressPosition) {
    struct Case {
        int percent, scale;
        std::vector<int> shown;
    };
    // The expected position is percent * 100 / scale: 50 on a scale of 200 gives 25. For 100000000
    // on a scale of 100 the product is 10000000000, beyond a 32-bit int, yet the result must come
    // out exact. INT_MAX and INT_MIN on a scale of 1 would leave the range of int and are held at
    // its ends. A zero or negative scale moves nothing, and the handler returns 0 in every case.
    for (const Case& c : std::vector<Case>{{37, 100, {37}},
                                           {100000000, 100, {100000000}},
                                           {INT_MAX, 1, {INT_MAX}},
                                           {INT_MIN, 1, {INT_MIN}},
                                           {-250, 100, {-250}},
                                           {50, 200, {25}},
                                           {37, 0, {}},
                                           {37, -100, {}}}) {
        view.progress.clear();
        EXPECT_EQ(coordinator.OnTransferProgress({c.percent, c.scale}), 0);
        EXPECT_EQ(view.progress, c.shown) << c.percent << " / " << c.scale;
    }
}

TEST_F(Run, InstallResults) {
    g_gameList[0].state = Ready;
    g_gameList[1].state = Ready;
    // A result of 0 changes no state and makes no view call, whether the index is inside the table
    // (0, 1, 99) or outside it (-1, 100).
    for (int index : {0, 1, 99, -1, 100}) {
        coordinator.OnInstallResult(0, index);
    }
    EXPECT_TRUE(view.calls.empty());
    EXPECT_EQ(g_gameList[0].state, Ready);

    coordinator.OnInstallResult(1, 1);
    EXPECT_EQ(g_gameList[1].state, Launched);
    // A repeated success is harmless: the state stays Launched and the list is merely refreshed
    // again, hence two RefreshList calls.
    coordinator.OnInstallResult(1, 1);
    EXPECT_EQ(g_gameList[1].state, Launched);
    EXPECT_EQ(view.calls, (std::vector<std::string>{"RefreshList", "RefreshList"}));
    // No list was loaded, so "Empty" is the title an unfilled record carries.
    EXPECT_STREQ(g_gameList[1].displayText, "Empty -  Installer was launched from here.");
    coordinator.OnInstallResult(1, 100);  // out of the table: ignored
    EXPECT_EQ(view.calls.size(), 2u);
}

// Tests of RequestExit while work is outstanding. StartSlowRun brings the run to a known point:
// record 0 fetched, record 1 Downloading and record 2 still Waiting.
class Leaving : public Run {
  protected:
    // A run whose second installer is still arriving.
    void StartSlowRun() {
        ServeGames({{"Moon Garden", "moon.sh", 1, "Moon Garden"},
                    {"Tide Pool", "tide.sh", 64, "Tide Pool"},
                    {"Star Ace", "star.sh", 1, "Star Ace"}});
        server.SetDelay("tide.sh", std::chrono::milliseconds(20));
        coordinator.StartRun();
        ASSERT_TRUE(PumpUntil([] { return g_gameList[1].state == Downloading; }));
        // The first installer may already have moved the bar, so only growth beyond this count
        // shows that the second one's bytes are arriving.
        const std::size_t before = view.progress.size();
        ASSERT_TRUE(PumpUntil([&] { return view.progress.size() > before; }));
    }
    std::string Question() const {
        return "AskYesNo(Are you sure you want to exit?\nNot all downloads are complete.|Verify)";
    }
};

TEST_F(Leaving, NoKeepsEverythingAsItWas) {
    StartSlowRun();
    // The answer is set beforehand because the recording view replies to AskYesNo from this field
    // during RequestExit.
    view.answer = false;
    EXPECT_FALSE(coordinator.RequestExit());
    EXPECT_EQ(view.calls.back(), Question());
    EXPECT_FALSE(g_stopRequested);
    EXPECT_FALSE(headless.AllDone());
    EXPECT_TRUE(FileExists(env.TempDir() + "Plumwick.csv"));
    EXPECT_TRUE(FileExists(env.TempDir() + "moon.sh"));

    // Without the delay the rest arrives quickly. Records 1 and 2 both ending as Ready shows that
    // the refused exit stopped nothing.
    server.SetDelay("tide.sh", std::chrono::milliseconds(0));
    ASSERT_TRUE(PumpUntil([&] { return headless.AllDone(); }));
    EXPECT_EQ(g_gameList[1].state, Ready);
    EXPECT_EQ(g_gameList[2].state, Ready);
}

TEST_F(Leaving, YesCleansUpOnceAndLateNoticesChangeNothing) {
    StartSlowRun();
    // Record 2 is still Waiting, so this run has not fetched star.sh. The clean-up must delete the
    // file all the same, since it goes by the loaded records and not by what was downloaded.
    WriteFile(env.TempDir() + "star.sh", "a leftover of an earlier run");
    WriteFile(env.TempDir() + "Plumwick.csv.minisig", "a signature");
    view.answer = true;
    auto start = Clock::now();
    EXPECT_TRUE(coordinator.RequestExit());
    // Only a lower bound: a confirmed exit takes at least 100 ms before it returns.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_TRUE(g_stopRequested);
    int questions = 0;
    for (const std::string& call : view.calls) {
        questions += call == Question();
    }
    EXPECT_EQ(questions, 1);
    for (const char* file : {"Plumwick.csv", "Plumwick.csv.minisig", "moon.sh", "star.sh"}) {
        EXPECT_FALSE(FileExists(env.TempDir() + file)) << file;
    }

    // The stopped worker still reports; nothing may follow from it.
    const std::size_t callsAfterCleanUp = view.calls.size();
    ASSERT_TRUE(PumpUntilWorkersEnd());
    EXPECT_EQ(view.calls.size(), callsAfterCleanUp);
    // The states stay frozen as they were at the exit: the stopped worker's report does not turn
    // record 1 into Failed, and record 2 is never started.
    EXPECT_EQ(g_gameList[1].state, Downloading);
    EXPECT_EQ(g_gameList[2].state, Waiting);
    EXPECT_FALSE(FileExists(env.TempDir() + "tide.sh"));  // its partial file went with the stop
    // The three requests are the list, moon.sh and tide.sh.
    EXPECT_EQ(LoggedPaths().size(), 3u);                  // star.sh never asked for

    // Each of these notices would have an effect during a run: an install result of 1 for record
    // 0, for instance, would make it Launched and refresh the list. After the clean-up they must
    // leave both the view and the records alone.
    coordinator.OnTransferDone({2, TransferOutcome::Completed()});
    coordinator.OnInstallResult(1, 0);
    coordinator.OnTransferProgress({50, 100});
    EXPECT_EQ(view.calls.size(), callsAfterCleanUp);
    EXPECT_EQ(g_gameList[0].state, Ready);

    // Asking again neither asks nor cleans up a second time.
    EXPECT_TRUE(coordinator.RequestExit());
    EXPECT_EQ(view.calls.size(), callsAfterCleanUp);
}

// Until the list has arrived no record is Waiting or Downloading, but the run is not done either,
// so leaving must still ask. The question being the only recorded call shows that the list had not
// been loaded by then.
TEST_F(Leaving, BeforeTheListArrivesLeavingAsks) {
    server.SetDelay("list", std::chrono::milliseconds(300));
    ServeGames({{"Moon Garden", "moon.sh", 1, "Moon Garden"}});
    coordinator.StartRun();
    view.answer = false;
    EXPECT_FALSE(coordinator.RequestExit());
    EXPECT_EQ(view.calls, (std::vector<std::string>{Question()}));
    server.SetDelay("list", std::chrono::milliseconds(0));
    // Answering no leaves the list transfer going, and the run then completes as usual.
    ASSERT_TRUE(PumpUntil([&] { return headless.AllDone(); }));
}

}  // namespace
