// Arbitrary bytes as the list file, loaded into a fresh table.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "catalogue/game_list.h"
#include "tests/support/scratch.h"

namespace {

void Check(bool holds, const char* what, int index) {
    if (!holds) {
        std::fprintf(stderr, "invariant broken at record %d: %s\n", index, what);
        std::abort();
    }
}

template <std::size_t N>
bool Terminated(const char (&field)[N]) {
    return std::memchr(field, '\0', N) != nullptr;
}

bool IsPlain(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("\\/:") == std::string_view::npos;
}

// Lines with something on them: the most records the file could give.
std::size_t NonEmptyLines(std::string_view data) {
    std::size_t count = 0;
    while (!data.empty()) {
        std::size_t end = data.find('\n');
        std::string_view line = data.substr(0, end);
        if (!line.empty() && line.back() == '\r' && end != std::string_view::npos) {
            line.remove_suffix(1);
        }
        count += line.empty() ? 0 : 1;
        data = end == std::string_view::npos ? std::string_view() : data.substr(end + 1);
    }
    return count;
}

ScratchEnv* g_env = nullptr;
std::string g_listPath;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static ScratchEnv env;
    g_env = &env;
    // A few entries for the presence check to find, and a group folder it must not enter.
    WriteFile(env.UserApplications() + "/Moon Garden.desktop", "");
    WriteFile(env.UserDesktop() + "/Tide Pool", "");
    MakeDirs(env.CommonApplications1() + "/Star Ace");
    WriteFile(env.CommonApplications1() + "/Star Ace/Inner Game.lnk", "");
    WriteFile(env.CommonApplications2() + "/zz", "");
    g_listPath = env.TempDir() + "Plumwick.csv";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);
    WriteFile(g_listPath, content);

    static const CGameList fresh;
    auto list = std::make_unique<CGameList>();
    list->LoadListFile();

    int n = 0;
    while (n < MAX_GAMES && (*list)[n].state != Empty) {
        ++n;
    }
    Check(static_cast<std::size_t>(n) <= NonEmptyLines(content), "one record per line at most", n);
    for (int i = 0; i < MAX_GAMES; ++i) {
        const GameRecord& r = (*list)[i];
        Check(Terminated(r.name) && Terminated(r.url) && Terminated(r.installerFile) &&
                  Terminated(r.pattern) && Terminated(r.displayText),
              "every text ends within its field", i);
        Check(r.index == i && r.reserved == 0, "index and reserved unchanged", i);
        const std::string display = std::string(r.name) + " - " + StateSuffix(r.state);
        Check(display == r.displayText, "the display text matches name and state", i);
        if (i < n) {
            Check(r.state == Waiting || r.state == Present, "loaded as Waiting or Present", i);
            Check(IsPlain(r.installerFile), "the installer file name is plain", i);
            Check((r.state == Present) == list->IsOnSystem(r.pattern),
                  "Present exactly when the pattern is found", i);
        } else {
            const GameRecord& f = fresh[i];
            Check(r.state == Empty, "no gap after the loaded records", i);
            Check(std::strcmp(r.name, f.name) == 0 && std::strcmp(r.url, f.url) == 0 &&
                      std::strcmp(r.installerFile, f.installerFile) == 0 &&
                      std::strcmp(r.pattern, f.pattern) == 0 && r.sizeKb == f.sizeKb,
                  "an unloaded record keeps its constructed values", i);
        }
    }
    return 0;
}
