// Arbitrary bytes as the list file, loaded into a fresh table.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/csv_line.h"
#include "catalogue/game_list.h"
#include "fuzz/name_rules.h"
#include "system/text.h"
#include "system/text_forms.h"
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

// Lines with something on them: the most records the file could give.
std::vector<std::string> NonEmptyLines(std::string_view data) {
    std::vector<std::string> lines;
    while (!data.empty()) {
        std::size_t end = data.find('\n');
        std::string_view line = data.substr(0, end);
        if (!line.empty() && line.back() == '\r' && end != std::string_view::npos) {
            line.remove_suffix(1);
        }
        if (!line.empty()) {
            lines.emplace_back(line);
        }
        data = end == std::string_view::npos ? std::string_view() : data.substr(end + 1);
    }
    return lines;
}

struct Expected {
    std::string name, url, installerFile, pattern;
    std::int32_t sizeKb;
};

// An address as a request takes it: blanks around it gone, each one inside it as %20.
std::string RequestForm(std::string url) {
    while (!url.empty() && url.front() == ' ') {
        url.erase(0, 1);
    }
    while (!url.empty() && url.back() == ' ') {
        url.pop_back();
    }
    std::string escaped;
    for (char c : url) {
        escaped += c == ' ' ? std::string("%20") : std::string(1, c);
    }
    return escaped;
}

// The records the lines should give, by the rules stated once more: the tokenizer's fields as a
// record would store them (up to a NUL), the shown texts of a line that is no UTF-8 read in the
// Windows code page, a line skipped when an address, installer name or pattern would not fit or
// the name is not usable or already taken, a title cut to 99 bytes at a character's end.
std::vector<Expected> ExpectedRecords(const std::vector<std::string>& lines) {
    std::vector<Expected> records;
    CCsvLine csv;
    for (const std::string& line : lines) {
        if (records.size() == MAX_GAMES) {
            break;
        }
        std::string fields[4];
        std::int32_t size = 0;
        csv.SetLine(line)
            .ReadText(fields[0])
            .ReadText(fields[1])
            .ReadInt(size)
            .ReadText(fields[2])
            .ReadText(fields[3]);
        for (std::string& field : fields) {
            field = field.c_str();
        }
        if (!DecodeUtf8(line)) {
            fields[0] = Utf8FromWindows1252(fields[0]);
            fields[3] = Utf8FromWindows1252(fields[3]);
        }
        fields[1] = RequestForm(fields[1]);
        bool taken = false;
        for (const Expected& earlier : records) {
            taken = taken || LookAlikeForm(earlier.installerFile) == LookAlikeForm(fields[2]);
        }
        if (!fuzz::UsableName(fields[2], IsComposedText(fields[2])) || taken ||
            fields[1].size() > 99 || fields[2].size() > 99 || fields[3].size() > 99) {
            continue;
        }
        std::string title = fields[0];
        while (title.size() > 99 ||
               (title.size() < fields[0].size() &&
                (static_cast<unsigned char>(fields[0][title.size()]) & 0xC0) == 0x80)) {
            title.pop_back();
        }
        records.push_back({title, fields[1], fields[2], fields[3], size});
    }
    return records;
}

ScratchEnv* g_env = nullptr;
std::string g_listPath;
// The names directly inside the fixture's folders, "." and ".." included, listed once here.
std::vector<std::string> g_entryNames;

// Whether the presence check should find `pattern`: inside one of those names, never across two.
bool FoundInFixture(std::string_view pattern) {
    for (const std::string& name : g_entryNames) {
        if (name.find(pattern) != std::string::npos) {
            return true;
        }
    }
    return false;
}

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
    for (const std::string& folder : {env.UserApplications(), env.UserDesktop(),
                                      env.CommonApplications1(), env.CommonApplications2()}) {
        g_entryNames.insert(g_entryNames.end(), {".", ".."});
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            g_entryNames.push_back(entry.path().filename().string());
        }
    }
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
    const std::vector<std::string> lines = NonEmptyLines(content);
    Check(static_cast<std::size_t>(n) <= lines.size(), "one record per line at most", n);
    const std::vector<Expected> expected = ExpectedRecords(lines);
    Check(static_cast<std::size_t>(n) == expected.size(), "every usable line is loaded", n);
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
            const Expected& e = expected[i];
            Check(e.name == r.name && e.url == r.url && e.installerFile == r.installerFile &&
                      e.pattern == r.pattern && e.sizeKb == r.sizeKb,
                  "the record holds its line's fields", i);
            const std::string_view file = r.installerFile;
            Check(fuzz::UsableName(file, IsComposedText(file)),
                  "the installer file name is plain and clean text", i);
            Check(file != "Plumwick.csv" && file != "Plumwick.lock" && !file.ends_with(".part"),
                  "no installer shares a file with the program or a transfer", i);
            for (int k = 0; k < i; ++k) {
                const std::string earlier = (*list)[k].installerFile;
                Check(file != earlier, "no two records share an installer name", i);
                Check(file != earlier + ".part" && earlier != std::string(file) + ".part",
                      "no installer is another one's file in transfer", i);
            }
            Check((r.state == Present) == FoundInFixture(r.pattern),
                  "Present exactly when the pattern is in an entry name", i);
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
