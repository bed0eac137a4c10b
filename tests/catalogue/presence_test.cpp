#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "catalogue/game_list.h"
#include "catalogue/presence.h"
#include "system/shell.h"
#include "tests/support/scratch.h"

namespace {

class PresenceTest : public testing::Test {
  protected:
    // The search of one record and a load's one reading of the folders give the same answer.
    bool Found(const char* pattern) {
        const bool found = list.IsOnSystem(pattern);
        EXPECT_EQ(CSystemFolders().Contains(pattern), found) << '"' << pattern << '"';
        return found;
    }

    ScratchEnv env;
    CGameList list;
};

TEST_F(PresenceTest, ContainmentIsByteForByte) {
    WriteFile(env.UserApplications() + "/Moon Garden.lnk", "");
    struct {
        const char* pattern;
        bool found;
    } const cases[] = {
        {"Moon Garden", true},
        {"Garden.l", true},
        {"Moon Garden.lnk", true},
        {"moon garden", false},
        {"Moon Garden.lnk ", false},
        {"Moon  Garden", false},
        {"Moon", true},
        {"Mood", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Found(c.pattern), c.found) << c.pattern;
    }
}

TEST_F(PresenceTest, DotEntriesAndTheEmptyPatternMatch) {
    // Every fixture folder is empty: only "." and ".." are there to match, and "..." would only
    // be found across the two of them.
    for (const char* pattern : {"", ".", ".."}) {
        EXPECT_TRUE(Found(pattern)) << '"' << pattern << '"';
    }
    EXPECT_FALSE(Found("..."));
    EXPECT_FALSE(Found("/"));
}

TEST_F(PresenceTest, OnlyDirectEntriesCount) {
    MakeDirs(env.CommonApplications1() + "/Moon Garden");
    WriteFile(env.CommonApplications1() + "/Moon Garden/Tide Pool.lnk", "");
    EXPECT_TRUE(Found("Moon Garden"));
    EXPECT_FALSE(Found("Tide Pool"));
}

TEST_F(PresenceTest, EachFolderIsItsOwn) {
    WriteFile(env.UserApplications() + "/in-user-apps", "");
    WriteFile(env.UserDesktop() + "/in-desktop", "");
    WriteFile(env.CommonApplications1() + "/in-common-1", "");
    WriteFile(env.CommonApplications2() + "/in-common-2", "");
    struct {
        int folder;
        const char* name;
    } const owners[] = {
        {CSIDL_STARTMENU, "in-user-apps"},      {CSIDL_PROGRAMS, "in-user-apps"},
        {CSIDL_DESKTOP, "in-desktop"},          {CSIDL_COMMON_STARTMENU, "in-common-1"},
        {CSIDL_COMMON_PROGRAMS, "in-common-2"},
    };
    for (const auto& owner : owners) {
        for (const char* name : {"in-user-apps", "in-desktop", "in-common-1", "in-common-2"}) {
            EXPECT_EQ(list.SearchFolder(owner.folder, name), std::string(name) == owner.name)
                << "folder " << owner.folder << ", " << name;
        }
    }
    // There is no all-users desktop: not even the empty pattern matches there.
    EXPECT_FALSE(list.SearchFolder(CSIDL_COMMON_DESKTOPDIRECTORY, ""));
}

TEST_F(PresenceTest, HitInTheLastResolvableFolder) {
    WriteFile(env.UserApplications() + "/Other Game.desktop", "");
    WriteFile(env.UserDesktop() + "/notes.txt", "");
    WriteFile(env.CommonApplications1() + "/Another.desktop", "");
    WriteFile(env.CommonApplications2() + "/Moon Garden.desktop", "");
    EXPECT_TRUE(Found("Moon Garden"));
    EXPECT_FALSE(Found("Tide Pool"));
    EXPECT_FALSE(Found("Another.desktopMoon"));  // the end of one name and the start of another
}

TEST_F(PresenceTest, UnlistableFoldersContributeNothing) {
    WriteFile(env.CommonApplications2() + "/Moon Garden.desktop", "");
    // Folders that are not there are passed over and the search goes on.
    std::filesystem::remove_all(env.UserApplications());
    std::filesystem::remove_all(env.UserDesktop());
    std::filesystem::remove_all(env.CommonApplications1());
    EXPECT_TRUE(Found("Moon Garden"));

    std::filesystem::remove_all(env.CommonApplications2());
    EXPECT_FALSE(Found(""));
    EXPECT_FALSE(Found("."));
}

TEST_F(PresenceTest, DesktopFollowsUserDirs) {
    MakeDirs(env.Path("home/Schreibtisch"));
    WriteFile(env.Path("home/Schreibtisch/Moon Garden.desktop"), "");
    WriteFile(env.UserDesktop() + "/Tide Pool.desktop", "");
    WriteFile(env.Path("home/.config/user-dirs.dirs"), "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    EXPECT_TRUE(list.SearchFolder(CSIDL_DESKTOP, "Moon Garden"));
    EXPECT_FALSE(Found("Tide Pool"));
    EXPECT_TRUE(Found("Moon Garden"));
}

// Random folders and patterns: a load's one reading of the folders, and the records a real load
// marks Present, against the per-folder search of each pattern. Names are drawn from a few
// characters and grown from each other, so they contain each other and patterns run from the end
// of one name into the start of another.
TEST(PresenceDifferential, OneReadingPerLoadAnswersAsTheSearchOfEachFolder) {
    const std::string alphabet = "ab. A\xff";
    const char* const dataDirs[] = {"data1:data2", "data1", "data1:data1", "@home:data2",
                                    "data2:@home"};
    int present = 0;
    int checked = 0;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
        ScratchEnv env;
        std::string dirs = dataDirs[below(std::size(dataDirs))];
        for (std::size_t at; (at = dirs.find('@')) != std::string::npos;) {
            dirs.replace(at, 5, env.Path("home/.local/share"));
        }
        for (std::size_t at = 0; (at = dirs.find("data", at)) != std::string::npos;) {
            dirs.replace(at, 4, env.Root() + "/data");
            at += env.Root().size() + 6;
        }
        setenv("XDG_DATA_DIRS", dirs.c_str(), 1);

        std::vector<std::string> names;
        auto newName = [&] {
            std::string name;
            if (!names.empty() && below(3) != 0) {
                // A piece of an earlier name, or one grown from it.
                name = names[below(names.size())];
                std::size_t from = below(name.size());
                name = below(2) != 0 ? name.substr(from, 1 + below(name.size() - from))
                                     : name + alphabet[below(alphabet.size())];
            } else {
                for (std::size_t n = 1 + below(5); n > 0; --n) {
                    name += alphabet[below(alphabet.size())];
                }
            }
            return name == "." || name == ".." ? name + "a" : name;
        };
        for (const std::string& folder : {env.UserApplications(), env.UserDesktop(),
                                          env.CommonApplications1(), env.CommonApplications2()}) {
            switch (below(4)) {
                case 0:
                    std::filesystem::remove_all(folder);  // not there: contributes nothing
                    break;
                case 1:
                    break;  // empty: "." and ".." only
                default:
                    for (std::size_t n = 1 + below(10); n > 0; --n) {
                        const std::string name = newName();
                        names.push_back(name);
                        if (FileExists(folder + "/" + name)) {
                            continue;
                        }
                        if (below(5) == 0) {
                            MakeDirs(folder + "/" + name);  // a group: its contents do not count
                            WriteFile(folder + "/" + name + "/inner" + name, "");
                        } else {
                            WriteFile(folder + "/" + name, "");
                        }
                    }
            }
        }

        std::vector<std::string> patterns = {"", ".", "..", "...", ". ..", "/", "inner"};
        for (int n = 0; n < 60; ++n) {
            const std::string a = names.empty() ? "a" : names[below(names.size())];
            const std::string b = names.empty() ? "b" : names[below(names.size())];
            const std::string joins[] = {"", "/", "\n", " "};
            switch (below(4)) {
                case 0:
                    patterns.push_back(a.substr(below(a.size())));
                    break;
                case 1:  // across two names, as a reading that ran them together would find
                    patterns.push_back(a.substr(below(a.size())) + joins[below(4)] +
                                       b.substr(0, 1 + below(b.size())));
                    break;
                case 2:
                    patterns.push_back(a + alphabet[below(alphabet.size())]);
                    break;
                default:
                    patterns.push_back(newName());
            }
        }

        CGameList perFolder;
        const CSystemFolders once;
        std::string listFile;
        for (std::size_t i = 0; i < patterns.size(); ++i) {
            const char* pattern = patterns[i].c_str();
            const bool found = perFolder.IsOnSystem(pattern);
            EXPECT_EQ(once.Contains(pattern), found) << testing::PrintToString(patterns[i]);
            present += found ? 1 : 0;
            if (patterns[i].find_first_of(",\n\"") == std::string::npos && i < MAX_GAMES) {
                listFile += "G,u," + std::to_string(i) + ",g" + std::to_string(i) + ".sh," +
                            patterns[i] + "\n";
            }
        }

        // The same through a real load: each record Present exactly when its pattern is found.
        WriteFile(env.TempDir() + "Plumwick.csv", listFile);
        auto loaded = std::make_unique<CGameList>();
        loaded->LoadListFile();
        for (int i = 0; i < MAX_GAMES && (*loaded)[i].state != Empty; ++i) {
            const GameRecord& r = (*loaded)[i];
            EXPECT_EQ(r.state == Present, perFolder.IsOnSystem(r.pattern))
                << testing::PrintToString(std::string(r.pattern));
            ++checked;
        }
    }
    // Neither answer may have been the same for nearly every pattern.
    EXPECT_GT(present, 40 * 10);
    EXPECT_LT(present, 40 * 57);
    EXPECT_GT(checked, 40 * 50);
}

}  // namespace
