// Whole runs against servers and lists that misbehave: each row sets up one kind of trouble, and
// one driver runs the coordinator through it and checks what every run must hold — it ends, a
// failed transfer leaves no file and opens no prompt, nothing outside the private temporary
// directory changes, and leaving removes what the run wrote.
// The rows are in the matrix_*_test.cpp files beside this one.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "catalogue/game_list.h"
#include "system/inet.h"
#include "system/thread.h"
#include "tests/hostile/matrix_fixture.h"
#include "tests/support/headless_run.h"
#include "tests/support/pump.h"
#include "tests/support/quick_options.h"
#include "tests/support/scratch.h"

namespace {

class HostileRun : public testing::TestWithParam<HostileCase> {
  protected:
    void SetUp() override {
        ResetRunState();
        run.coordinator.SetTransferOptions(QuickTransferOptions(2000, 1000));
        // Every request goes to 127.0.0.1: named hosts through the catalogue server as proxy
        // (the list host is compiled in), loopback addresses directly.
        server.ReachLoopbackDirectly();
        server.AddFile("good.bin", std::string(kGoodSize, 'g'));
        MakeDirs(env.Path("sentinel"));
        WriteFile(env.Path("sentinel/outside.txt"), "keep me");
    }
    void TearDown() override { g_stopRequested = false; }

    // Everything under the scratch root but the private temporary directory: kind and content.
    std::map<std::string, std::string> Outside() const {
        std::map<std::string, std::string> seen;
        const fs::path privateDir = fs::path(env.TempDir()).parent_path();
        for (auto it = fs::recursive_directory_iterator(env.Root());
             it != fs::recursive_directory_iterator(); ++it) {
            const fs::path& path = it->path();
            if (path == privateDir) {
                it.disable_recursion_pending();
                continue;
            }
            std::string what;
            if (it->is_symlink()) {
                what = "link:" + fs::read_symlink(path).string();
            } else if (it->is_regular_file()) {
                what = "file:" + ReadFile(path.string());
            } else {
                what = "dir";
            }
            seen[fs::relative(path, env.Root()).string()] = what;
        }
        return seen;
    }
    std::set<std::string> PrivateFiles() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(env.TempDir())) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    ScratchEnv env;
    CatalogueServer server;
    HeadlessRun run;
};

TEST_P(HostileRun, EndsAsDecidedAndTouchesNothingElse) {
    const HostileCase& row = GetParam();
    Context c{env, server, run};
    server.SetList(row.arrange(c));
    if (!c.skip.empty()) {
        GTEST_SKIP() << c.skip;
    }
    const bool etcXBefore = fs::exists(fs::symlink_status("/etc/x"));
    const std::string passwdBefore = ReadFile("/etc/passwd");
    const auto outsideBefore = Outside();

    run.coordinator.StartRun();
    bool stopped = false;
    ASSERT_TRUE(PumpUntil(
        [&] {
            if (run.AllDone()) {
                return true;
            }
            stopped = row.stopWhen && row.stopWhen(c);
            return stopped;
        },
        90000))
        << "the run did not end";
    if (stopped) {
        run.view.answer = true;
        EXPECT_TRUE(run.coordinator.RequestExit());
    }
    ASSERT_TRUE(PumpUntil([] { return CWinThread::RunningThreads() == 0; }, 30000))
        << "a worker did not end";
    PumpFor(100);  // what the last worker posted

    // A prompt for each Ready record and no other; no file but the list, the Ready installers
    // and what the row planted. So no partial file is left, offered or loaded.
    std::vector<int> ready;
    std::set<std::string> expected = c.planted;
    if (run.ListLoaded() && !stopped) {
        expected.insert("Plumwick.csv");
    }
    for (int i = 0; i < MAX_GAMES; ++i) {
        const GameRecord& record = g_gameList[i];
        if (record.state == Ready) {
            ready.push_back(i);
            expected.insert(record.installerFile);
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(c.Temp(record.installerFile))));
        }
        if (record.state != Empty) {
            std::string name = record.installerFile;
            EXPECT_TRUE(!name.empty() && name != "." && name != ".." &&
                        name.find_first_of("/\\:") == std::string::npos)
                << "record " << i << " names " << name;
        }
    }
    EXPECT_EQ(run.view.prompts, ready);
    EXPECT_EQ(PrivateFiles(), expected);

    row.expect(c);

    // Leaving removes what the run wrote, planted links included, and nothing else.
    EXPECT_TRUE(run.coordinator.RequestExit());
    EXPECT_TRUE(PrivateFiles().empty());
    EXPECT_EQ(Outside(), outsideBefore);
    EXPECT_EQ(fs::exists(fs::symlink_status("/etc/x")), etcXBefore);
    EXPECT_EQ(ReadFile("/etc/passwd"), passwdBefore);
    for (const auto& [figure, value] : c.figures) {
        RecordProperty(figure, std::to_string(value));
        std::printf("%s: %s = %ld\n", row.name, figure.c_str(), value);
    }
}

// Every row, in the order the groups were written.
std::vector<HostileCase> AllCases() {
    std::vector<HostileCase> cases;
    for (std::vector<HostileCase> (*group)() : {ServerCases, AddressCases, ListCases}) {
        const std::vector<HostileCase> rows = group();
        cases.insert(cases.end(), rows.begin(), rows.end());
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Matrix, HostileRun, testing::ValuesIn(AllCases()),
                         [](const testing::TestParamInfo<HostileCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
