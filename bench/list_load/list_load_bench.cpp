// Time to load a 100-line list when each folder the presence check reads holds 1,000 entries.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "catalogue/game_list.h"
#include "tests/support/scratch.h"

namespace {

constexpr int kEntries = 1000;

std::string ListLine(int game, const std::string& pattern) {
    const std::string n = std::to_string(game);
    return "\"Game " + n + ", Deluxe\",http://127.0.0.1:8080/game" + n + ".exe,1536,game" + n +
           "_setup.exe," + pattern + "\n";
}

// The four distinct folders the six special folders resolve to: the user's applications folder
// (the start menu and the programs folder both), the user's desktop, and the applications folders
// of the first and second shared data directories. The all-users desktop resolves to none.
void FillFolders(const ScratchEnv& env) {
    for (const std::string& folder : {env.UserApplications(), env.UserDesktop(),
                                      env.CommonApplications1(), env.CommonApplications2()}) {
        for (int i = 0; i < kEntries; ++i) {
            WriteFile(folder + "/Installed Program " + std::to_string(i) + ".desktop", "");
        }
    }
}

enum class Patterns {
    // No pattern is found and none starts like an entry: each is looked for through all the
    // names of the four folders, rejected at its first character almost everywhere.
    Absent,
    // No pattern is found, but each starts as every entry does ("Installed Program "), so each
    // name is compared well past its first character before it is rejected: the worst case.
    AbsentSharingStart,
    // Every pattern names an entry of the user's applications folder, whose names are first.
    Present,
};

std::string PatternOf(Patterns patterns, int game) {
    switch (patterns) {
        case Patterns::Absent:
            return "Game " + std::to_string(game) + " Not Here";
        case Patterns::AbsentSharingStart:
            return "Installed Program " + std::to_string(game) + " Not Here";
        case Patterns::Present:
            return "Installed Program " + std::to_string(game * 10) + ".";
    }
    return {};
}

void BM_LoadListFile(benchmark::State& state, Patterns patterns) {
    ScratchEnv env;
    FillFolders(env);
    std::string list;
    for (int game = 0; game < MAX_GAMES; ++game) {
        list += ListLine(game, PatternOf(patterns, game));
    }
    WriteFile(env.TempDir() + "Plumwick.csv", list);

    const int expected = patterns == Patterns::Present ? Present : Waiting;
    for (auto _ : state) {
        auto games = std::make_unique<CGameList>();
        games->LoadListFile();
        if ((*games)[MAX_GAMES - 1].state != expected) {
            state.SkipWithError("the list did not load as expected");
            break;
        }
        benchmark::DoNotOptimize(games->records);
    }
    state.SetItemsProcessed(state.iterations() * MAX_GAMES);
}
BENCHMARK_CAPTURE(BM_LoadListFile, absent, Patterns::Absent)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadListFile, absent_sharing_start, Patterns::AbsentSharingStart)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadListFile, present, Patterns::Present)->Unit(benchmark::kMillisecond);

// The reader alone: the same list against empty folders, so the figure is reading and
// tokenizing the file with next to nothing for the presence check to list.
void BM_LoadListFileEmptyFolders(benchmark::State& state) {
    ScratchEnv env;
    std::string list;
    for (int game = 0; game < MAX_GAMES; ++game) {
        list += ListLine(game, PatternOf(Patterns::Absent, game));
    }
    WriteFile(env.TempDir() + "Plumwick.csv", list);
    for (auto _ : state) {
        auto games = std::make_unique<CGameList>();
        games->LoadListFile();
        if ((*games)[MAX_GAMES - 1].state != Waiting) {
            state.SkipWithError("the list did not load as expected");
            break;
        }
        benchmark::DoNotOptimize(games->records);
    }
    state.SetItemsProcessed(state.iterations() * MAX_GAMES);
}
BENCHMARK(BM_LoadListFileEmptyFolders)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
