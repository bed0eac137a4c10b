#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "catalogue/game_list.h"
#include "platform/shell.h"
#include "tests/support/scratch.h"

namespace {

class PresenceTest : public testing::Test {
  protected:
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
        EXPECT_EQ(list.IsOnSystem(c.pattern), c.found) << c.pattern;
    }
}

TEST_F(PresenceTest, DotEntriesAndTheEmptyPatternMatch) {
    // Every fixture folder is empty: only "." and ".." are there to match.
    for (const char* pattern : {"", ".", ".."}) {
        EXPECT_TRUE(list.IsOnSystem(pattern)) << '"' << pattern << '"';
    }
    EXPECT_FALSE(list.IsOnSystem("..."));
    EXPECT_FALSE(list.IsOnSystem("/"));
}

TEST_F(PresenceTest, OnlyDirectEntriesCount) {
    MakeDirs(env.CommonApplications1() + "/Moon Garden");
    WriteFile(env.CommonApplications1() + "/Moon Garden/Tide Pool.lnk", "");
    EXPECT_TRUE(list.IsOnSystem("Moon Garden"));
    EXPECT_FALSE(list.IsOnSystem("Tide Pool"));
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
    EXPECT_TRUE(list.IsOnSystem("Moon Garden"));
    EXPECT_FALSE(list.IsOnSystem("Tide Pool"));
}

TEST_F(PresenceTest, UnlistableFoldersContributeNothing) {
    WriteFile(env.CommonApplications2() + "/Moon Garden.desktop", "");
    // Folders that are not there are passed over and the search goes on.
    std::filesystem::remove_all(env.UserApplications());
    std::filesystem::remove_all(env.UserDesktop());
    std::filesystem::remove_all(env.CommonApplications1());
    EXPECT_TRUE(list.IsOnSystem("Moon Garden"));

    std::filesystem::remove_all(env.CommonApplications2());
    EXPECT_FALSE(list.IsOnSystem(""));
}

TEST_F(PresenceTest, DesktopFollowsUserDirs) {
    MakeDirs(env.Path("home/Schreibtisch"));
    WriteFile(env.Path("home/Schreibtisch/Moon Garden.desktop"), "");
    WriteFile(env.UserDesktop() + "/Tide Pool.desktop", "");
    WriteFile(env.Path("home/.config/user-dirs.dirs"), "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    EXPECT_TRUE(list.SearchFolder(CSIDL_DESKTOP, "Moon Garden"));
    EXPECT_FALSE(list.IsOnSystem("Tide Pool"));
}

}  // namespace
