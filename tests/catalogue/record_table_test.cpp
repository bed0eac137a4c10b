/*
 * Checks the fixed table of game records: the values it is built with, the display text made from
 * a record's name and state, and the search for the next waiting record. The tests write names and
 * states straight into the records, then call UpdateDisplayText or RefreshAllTexts, since the text
 * does not follow by itself.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "catalogue/game_list.h"

TEST(RecordTable, ConstructionValues) {
    CGameList list;
    for (int i = 0; i < MAX_GAMES; ++i) {
        const GameRecord& r = list[i];
        EXPECT_STREQ(r.name, "Empty");
        EXPECT_STREQ(r.url, "Empty");
        EXPECT_STREQ(r.installerFile, "Empty");
        EXPECT_STREQ(r.pattern, "Empty");
        EXPECT_EQ(r.sizeKb, 1024);
        EXPECT_EQ(r.index, i);
        EXPECT_EQ(r.reserved, 0);
        EXPECT_EQ(r.state, Empty);
        EXPECT_STREQ(r.displayText, "Empty -  Not Configured.");
    }
    EXPECT_EQ(list.FindFirstWaiting(), -1);
}

struct StateText {
    RecordState state;
    const char* text;
};

class DisplayText : public testing::TestWithParam<StateText> {};

TEST_P(DisplayText, NameHyphenAndSuffix) {
    CGameList list;
    std::strcpy(list[7].name, "Moon Garden");
    list[7].state = GetParam().state;
    // The returned text and the one stored in the record must agree, so both are checked.
    EXPECT_STREQ(list.UpdateDisplayText(7), GetParam().text);
    EXPECT_STREQ(list[7].displayText, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    EveryState, DisplayText,
    testing::Values(
        StateText{Empty, "Moon Garden -  Not Configured."},
        StateText{Present, "Moon Garden -  Appears to be on your system, no download required."},
        StateText{Downloading, "Moon Garden -  Downloading installer right now."},
        StateText{Waiting, "Moon Garden -  Waiting for other software to download first."},
        StateText{Ready, "Moon Garden -  Installer downloaded, ready and waiting!"},
        StateText{Launched, "Moon Garden -  Installer was launched from here."},
        StateText{Failed, "Moon Garden -  Download failed."}));

TEST(RecordTable, TextFollowsStateOnlyWhenRecomputed) {
    CGameList list;
    std::strcpy(list[0].name, "Moon Garden");
    list[0].state = Present;
    list.UpdateDisplayText(0);
    const std::string before = list[0].displayText;

    // A bare state change leaves the old text standing until a refresh.
    list[0].state = Ready;
    EXPECT_EQ(before, list[0].displayText);

    list.RefreshAllTexts();
    EXPECT_STREQ(list[0].displayText, "Moon Garden -  Installer downloaded, ready and waiting!");
    EXPECT_EQ(list[0].state, Ready);
    EXPECT_STREQ(list[1].displayText, "Empty -  Not Configured.");
}

TEST(RecordTable, LongestTitleFits) {
    CGameList list;
    // The longest name here is 99 characters plus its terminator. With the 55 characters of the
    // longest suffix the text comes to 99 + 55 = 154.
    std::memset(list[3].name, 'T', 99);
    list[3].name[99] = '\0';
    list[3].state = Present;
    EXPECT_EQ(std::strlen(list.UpdateDisplayText(3)), 154u);
    EXPECT_EQ(std::string(list[3].displayText).substr(99),
              " -  Appears to be on your system, no download required.");
}

TEST(RecordTable, FindFirstWaiting) {
    CGameList list;
    for (int i = 0; i < 5; ++i) {
        list[i].state = Waiting;
    }
    EXPECT_EQ(list.FindFirstWaiting(), 0);
    list[0].state = Downloading;
    EXPECT_EQ(list.FindFirstWaiting(), 1);
    // With 0 to 3 in four other states, the lowest waiting index is 4.
    list[3].state = Present;
    list[1].state = Failed;
    list[2].state = Ready;
    EXPECT_EQ(list.FindFirstWaiting(), 4);
    for (int i = 0; i < 5; ++i) {
        list[i].state = Ready;
    }
    EXPECT_EQ(list.FindFirstWaiting(), -1);
    // Records 5 to 98 are Empty, so the search must not stop at the first unused one.
    list[99].state = Waiting;
    EXPECT_EQ(list.FindFirstWaiting(), 99);
}
