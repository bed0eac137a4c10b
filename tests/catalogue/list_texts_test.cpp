// How a list's texts arrive in the records: addresses as the original platform's internet library
// took them, 8-bit titles in its code page, titles cut whole, and one stderr line for each line
// that gives no record.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "catalogue/game_list.h"
#include "tests/support/scratch.h"

namespace {

class ListTexts : public testing::Test {
  protected:
    // Loads `content` into a fresh table; what was said on stderr goes to `said`.
    const CGameList& Load(const std::string& content) {
        WriteFile(env.TempDir() + "Plumwick.csv", content);
        list = std::make_unique<CGameList>();
        testing::internal::CaptureStderr();
        list->LoadListFile();
        said = testing::internal::GetCapturedStderr();
        return *list;
    }

    ScratchEnv env;
    std::unique_ptr<CGameList> list;
    std::string said;
};

struct AddressCase {
    std::string column;
    std::string stored;  // empty: the line is skipped
};

void PrintTo(const AddressCase& c, std::ostream* out) {
    *out << testing::PrintToString(c.column);
}

class Address : public ListTexts, public testing::WithParamInterface<AddressCase> {};

TEST_P(Address, TrimmedAroundAndBlanksInsideEscaped) {
    const CGameList& games = Load("Tide Pool," + GetParam().column + ", 300 ,tide.sh,Tide\n");
    if (GetParam().stored.empty()) {
        EXPECT_EQ(games[0].state, Empty);
        EXPECT_NE(said.find("list line 1 skipped"), std::string::npos) << said;
    } else {
        EXPECT_STREQ(games[0].url, GetParam().stored.c_str());
        EXPECT_EQ(said, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Columns, Address,
    testing::Values(
        AddressCase{"http://h.example/tide.sh", "http://h.example/tide.sh"},
        AddressCase{"  http://h.example/tide.sh   ", "http://h.example/tide.sh"},
        AddressCase{"http://h.example/moon garden.sh", "http://h.example/moon%20garden.sh"},
        AddressCase{" \"http://h.example/a  b.sh \"", "http://h.example/a%20%20b.sh"},
        // What is not a blank is the address's own: escapes and queries stay.
        AddressCase{"http://h.example/x%20y.sh?a=1&b=%41", "http://h.example/x%20y.sh?a=1&b=%41"},
        // Within the field's limit once escaped, or skipped like a long address.
        AddressCase{"http://h.example/" + std::string(70, 'a') + " .sh",
                    "http://h.example/" + std::string(70, 'a') + "%20.sh"},
        AddressCase{"http://h.example/" + std::string(76, 'a') + "   .sh", ""}));

TEST_F(ListTexts, ALineNotInUtf8IsReadInTheWindowsCodePage) {
    WriteFile(env.UserDesktop() + "/Caf\xc3\xa9 Racer.desktop", "");
    const CGameList& games = Load(
        "Caf\xe9 Racer,u1,1,cafe.sh,Caf\xe9\n"          // é in Windows-1252
        "Caf\xc3\xa9 Noir,u2,1,noir.sh,Noir\n"          // é in UTF-8
        "\x80 \x93quoted\x94 \x81,u3,1,euro.sh,Euro\n"  // €, curly quotes, an unassigned byte
        "Caf\xe9,u4,1,caf\xe9.sh,x\n"                   // a name that is no UTF-8: skipped
        "Last,u5,1,last.sh,x\n");
    EXPECT_STREQ(games[0].name, "Caf\xc3\xa9 Racer");
    EXPECT_STREQ(games[0].pattern, "Caf\xc3\xa9");
    EXPECT_EQ(games[0].state, Present);  // the pattern meets the folder's UTF-8 name
    EXPECT_STREQ(games[1].name, "Caf\xc3\xa9 Noir");
    EXPECT_STREQ(games[2].name, "\xe2\x82\xac \xe2\x80\x9cquoted\xe2\x80\x9d \xef\xbf\xbd");
    EXPECT_STREQ(games[3].name, "Last");
    EXPECT_STREQ(games[0].displayText,
                 "Caf\xc3\xa9 Racer -  Appears to be on your system, no download required.");
    EXPECT_EQ(said,
              "catalogue_list_texts_test: list line 4 skipped: its installer name cannot be used "
              "as a file name\n");
}

// At 99 bytes a title would end inside a character, which would show as a broken one.
TEST_F(ListTexts, ATitleIsCutAtACharactersEnd) {
    const std::string a98(98, 'a');
    const CGameList& games = Load(a98 + "\xc3\xa9tail,u1,1,one.sh,p\n" +  // é from byte 99
                                  a98 + "\xe9tail,u2,1,two.sh,p\n" +      // é in the code page
                                  a98 +
                                  "b\xe2\x82\xac,u3,1,three.sh,p\n"  // € from byte 100
                                  "\xf0\x9f\x8e\xae" +
                                  std::string(96, 'c') + ",u4,1,four.sh,p\n");
    EXPECT_EQ(std::string(games[0].name), a98);
    EXPECT_EQ(std::string(games[1].name), a98);
    EXPECT_EQ(std::string(games[2].name), a98 + "b");
    EXPECT_EQ(std::string(games[3].name), "\xf0\x9f\x8e\xae" + std::string(95, 'c'));
}

// Names that pass for each other on screen: the second line of each pair gives no record.
TEST_F(ListTexts, CompatibilityVariantsOfANameLookAlike) {
    const CGameList& games = Load(
        "One,u1,1,full.sh,p\n"
        "Two,u2,1,full\xef\xbc\x8esh,p\n"  // FULLWIDTH FULL STOP
        "Three,u3,1,x .sh,p\n"
        "Four,u4,1,x\xc2\xa0.sh,p\n"         // NO-BREAK SPACE
        "Five,u5,1,\xef\xbd\x86ull2.sh,p\n"  // FULLWIDTH f
        "Six,u6,1,full2.sh,p\n"
        "Seven,u7,1,\xef\xbc\xa6ULL3.sh,p\n");  // FULLWIDTH F, alone: a name of its own
    std::vector<std::string> files;
    for (int i = 0; i < MAX_GAMES && games[i].state != Empty; ++i) {
        files.push_back(games[i].installerFile);
    }
    EXPECT_EQ(files, (std::vector<std::string>{"full.sh", "x .sh", "\xef\xbd\x86ull2.sh",
                                               "\xef\xbc\xa6ULL3.sh"}));
    EXPECT_EQ(said,
              "catalogue_list_texts_test: list line 2 skipped: its installer name looks like an "
              "earlier line's\n"
              "catalogue_list_texts_test: list line 4 skipped: its installer name looks like an "
              "earlier line's\n"
              "catalogue_list_texts_test: list line 6 skipped: its installer name looks like an "
              "earlier line's\n");
}

}  // namespace
