// Time to load a 100-line list when each special folder holds 1,000 entries.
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

void FillFolders(const ScratchEnv& env) {
    for (const std::string& folder : {env.UserApplications(), env.UserDesktop(),
                                      env.CommonApplications1(), env.CommonApplications2()}) {
        for (int i = 0; i < kEntries; ++i) {
            WriteFile(folder + "/Installed Program " + std::to_string(i) + ".desktop", "");
        }
    }
}

// present = 0: no pattern is found, so every pattern is looked for in all the names of the five
// resolvable folders (the all-users desktop resolves to nothing), the worst case. present = 1:
// every pattern names an entry of the user's applications folder, the first one searched.
void BM_LoadListFile(benchmark::State& state) {
    const bool present = state.range(0) != 0;
    ScratchEnv env;
    FillFolders(env);
    std::string list;
    for (int game = 0; game < MAX_GAMES; ++game) {
        list += ListLine(game, present ? "Installed Program " + std::to_string(game * 10) + "."
                                       : "Game " + std::to_string(game) + " Not Here");
    }
    WriteFile(env.TempDir() + "Plumwick.csv", list);

    const int expected = present ? Present : Waiting;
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
BENCHMARK(BM_LoadListFile)->ArgName("present")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The reader alone: the same list against empty folders, so the figure is reading and
// tokenizing the file with next to nothing for the presence check to list.
void BM_LoadListFileEmptyFolders(benchmark::State& state) {
    ScratchEnv env;
    std::string list;
    for (int game = 0; game < MAX_GAMES; ++game) {
        list += ListLine(game, "Game " + std::to_string(game) + " Not Here");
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
