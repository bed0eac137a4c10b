#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "catalogue/game_list.h"
#include "tests/support/scratch.h"
#include "tests/support/test_keys.h"
#include "tests/support/test_signer.h"

using namespace std::string_literals;

namespace {

struct Loaded {
    std::string name, url;
    int sizeKb;
    std::string installerFile, pattern;
    int state;
    bool operator==(const Loaded&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Loaded& r) {
    return out << '[' << r.name << "|" << r.url << "|" << r.sizeKb << "|" << r.installerFile << "|"
               << r.pattern << "|state " << r.state << ']';
}

class ListFileTest : public testing::Test {
  protected:
    void WriteList(const std::string& content) {
        WriteFile(env.TempDir() + "Plumwick.csv", content);
    }

    // Loads into a fresh table and gives the records before the first Empty one; checks that
    // everything after it still holds the constructed values.
    std::vector<Loaded> Load() {
        list->LoadListFile();
        std::vector<Loaded> loaded;
        int i = 0;
        for (; i < MAX_GAMES && (*list)[i].state != Empty; ++i) {
            const GameRecord& r = (*list)[i];
            loaded.push_back({r.name, r.url, r.sizeKb, r.installerFile, r.pattern, r.state});
        }
        for (; i < MAX_GAMES; ++i) {
            ExpectUntouched(i);
        }
        return loaded;
    }

    void ExpectUntouched(int i) {
        const CGameList fresh;
        const GameRecord& r = (*list)[i];
        EXPECT_EQ(r.state, Empty) << "record " << i;
        EXPECT_STREQ(r.name, "Empty") << "record " << i;
        EXPECT_STREQ(r.installerFile, "Empty") << "record " << i;
        EXPECT_EQ(r.sizeKb, 1024) << "record " << i;
        EXPECT_STREQ(r.displayText, fresh[i].displayText) << "record " << i;
    }

    ScratchEnv env;
    std::unique_ptr<CGameList> list = std::make_unique<CGameList>();
};

TEST_F(ListFileTest, WorkedExample) {
    WriteFile(env.UserDesktop() + "/Tide Pool.desktop", "");
    WriteList(
        "Moon Garden,http://a.example/m.exe,1536,moongarden_setup.exe,Moon Garden\n"
        "\n"
        "  \"Tide Pool, Deluxe\", http://a.example/t.exe , 2048 ,\"tide pool setup.exe\",Tide "
        "Pool\n");
    EXPECT_EQ(Load(), (std::vector<Loaded>{
                          {"Moon Garden", "http://a.example/m.exe", 1536, "moongarden_setup.exe",
                           "Moon Garden", Waiting},
                          {"Tide Pool, Deluxe", "http://a.example/t.exe", 2048,
                           "tide pool setup.exe", "Tide Pool", Present},
                      }));
    EXPECT_STREQ((*list)[0].displayText,
                 "Moon Garden -  Waiting for other software to download first.");
    EXPECT_STREQ((*list)[1].displayText,
                 "Tide Pool, Deluxe -  Appears to be on your system, no download required.");
    EXPECT_EQ((*list)[0].index, 0);
    EXPECT_EQ((*list)[1].index, 1);
    EXPECT_EQ((*list)[1].reserved, 0);
}

// The same two games, however the lines are ended and separated.
class LineEnds : public ListFileTest, public testing::WithParamInterface<const char*> {};

TEST_P(LineEnds, SameRecords) {
    std::string content = GetParam();
    WriteList(content);
    EXPECT_EQ(Load(), (std::vector<Loaded>{{"A", "u1", 1, "a.exe", "pa", Waiting},
                                           {"B", "u2", 2, "b.exe", "pb", Waiting}}));
}

INSTANTIATE_TEST_SUITE_P(Files, LineEnds,
                         testing::Values("A,u1,1,a.exe,pa\nB,u2,2,b.exe,pb\n",
                                         "A,u1,1,a.exe,pa\nB,u2,2,b.exe,pb",
                                         "A,u1,1,a.exe,pa\r\nB,u2,2,b.exe,pb\r\n",
                                         "A,u1,1,a.exe,pa\r\nB,u2,2,b.exe,pb",
                                         "\n\nA,u1,1,a.exe,pa\n\n\nB,u2,2,b.exe,pb\n\n",
                                         "\r\nA,u1,1,a.exe,pa\r\n\r\nB,u2,2,b.exe,pb\r\n"));

TEST_F(ListFileTest, HeaderLineIsAGame) {
    WriteList("Title,URL,Size,File,Pattern\nA,u1,1,a.exe,pa\n");
    EXPECT_EQ(Load(), (std::vector<Loaded>{{"Title", "URL", 0, "File", "Pattern", Waiting},
                                           {"A", "u1", 1, "a.exe", "pa", Waiting}}));
}

// A line that must not be loaded between two good ones: the second good one takes index 1.
class SkippedLine : public ListFileTest, public testing::WithParamInterface<std::string> {};

TEST_P(SkippedLine, NextLineTakesTheIndex) {
    WriteList("A,u1,1,a.exe,pa\n" + GetParam() + "\nB,u2,2,b.exe,pb\n");
    EXPECT_EQ(Load(), (std::vector<Loaded>{{"A", "u1", 1, "a.exe", "pa", Waiting},
                                           {"B", "u2", 2, "b.exe", "pb", Waiting}}))
        << GetParam();
}

const std::string k100(100, 'x');

INSTANTIATE_TEST_SUITE_P(
    Unsafe, SkippedLine,
    testing::Values("G,u,1,..\\setup.exe,p", "G,u,1,C:setup.exe,p", "G,u,1,games/setup.exe,p",
                    "G,u,1,/etc/passwd,p", "G,u,1,,p", "G,u,1,.,p", "G,u,1,..,p", "G,u,1,\"..\",p",
                    "G,u,1", "     ", "\"Moon\" ,U1,1536,moon.exe,Moon",
                    // The stored name ends at a NUL: what is left must be plain by itself.
                    "G,u,1,\0a.exe,p"s, "G,u,1,.\0.exe,p"s, "G," + k100 + ",1,f.exe,p",
                    "G,u,1," + k100 + ",p", "G,u,1,f.exe," + k100));

// An installer name between two good lines: loaded as the middle record, or skipped so that the
// next line takes its index. The first good line has taken "a.exe".
struct NameCase {
    std::string name;
    bool loaded;
};

void PrintTo(const NameCase& c, std::ostream* out) {
    *out << testing::PrintToString(c.name) << (c.loaded ? " loaded" : " skipped");
}

class InstallerName : public ListFileTest, public testing::WithParamInterface<NameCase> {};

TEST_P(InstallerName, LoadedOrSkipped) {
    const NameCase& c = GetParam();
    WriteList("A,u1,1,a.exe,pa\nG,u,1," + c.name + ",p\nB,u2,2,b.exe,pb\n");
    std::vector<Loaded> expected = {{"A", "u1", 1, "a.exe", "pa", Waiting}};
    if (c.loaded) {
        expected.push_back({"G", "u", 1, c.name, "p", Waiting});
    }
    expected.push_back({"B", "u2", 2, "b.exe", "pb", Waiting});
    EXPECT_EQ(Load(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, InstallerName,
    testing::Values(
        // Taken by an earlier record, byte for byte or in another letter case; a name that looks
        // different is a different file.
        NameCase{"a.exe", false}, NameCase{"A.exe", false}, NameCase{"A.EXE", false},
        NameCase{"\"a.exe\"", false}, NameCase{"a.exe2", true}, NameCase{"\xc3\xa1.exe", true},
        // Ends in a blank or a dot, which a reader does not see.
        NameCase{"a.exe ", false}, NameCase{"setup.", false}, NameCase{"set up.sh", true},
        // Format characters hide in the name or reorder the text around it.
        NameCase{"set\xe2\x80\x8bup.sh", false}, NameCase{"set\xe2\x80\x8fup.sh", false},
        NameCase{"\xe2\x80\xaetxt.sh", false}, NameCase{"set\xe2\x80\xaaup.sh", false},
        NameCase{"set\xe2\x81\xa0up.sh", false}, NameCase{"\xe2\x81\xa6x.sh", false},
        NameCase{"x\xe2\x81\xa9.sh", false}, NameCase{"\xef\xbb\xbfsetup.sh", false},
        NameCase{"set\xe2\x80\x8aup.sh", true}, NameCase{"set\xe2\x81\xa1up.sh", true},
        // Composed (NFC) only: the same letters spelled with a combining mark are refused.
        NameCase{"M\xc3\xb6nd.sh", true}, NameCase{"Mo\xcc\x88nd.sh", false},
        // The program's own files, exactly; similar names are the games' to use.
        NameCase{"Plumwick.csv", false}, NameCase{"Plumwick.lock", false},
        NameCase{"Plumwick.csv.minisig", false}, NameCase{"Plumwick.socket", false},
        NameCase{"plumwick.csv", true}, NameCase{"Plumwick.csv2", true}, NameCase{"Plumwick", true},
        // A file in transfer: another record's (or the list's) while it arrives.
        NameCase{"a.exe.part", false}, NameCase{"Plumwick.csv.part", false},
        NameCase{"tide.part", false}, NameCase{".part", false}, NameCase{"tide.PART", true},
        NameCase{"tide.part2", true}, NameCase{"tide.part.sh", true},
        // Text: well-formed UTF-8 of every length loads.
        NameCase{"\xe6\x9c\x88.sh", true}, NameCase{"\xf0\x9f\x8e\xae.sh", true},
        NameCase{"\xf4\x8f\xbf\xbf.sh", true}, NameCase{"\xef\xbf\xbd.sh", true},
        NameCase{"\xed\x9f\xbf.sh", true},
        // Not UTF-8: a stray byte, a cut sequence, overlong forms, surrogates, past U+10FFFF.
        NameCase{"\xff.sh", false}, NameCase{"\x80.sh", false}, NameCase{"\xe6\x9c.sh", false},
        NameCase{"setup\xe6", false}, NameCase{"\xc3(.sh", false}, NameCase{"\xc0\xaf.sh", false},
        NameCase{"\xc1\xbf.sh", false}, NameCase{"\xe0\x80\xaf.sh", false},
        NameCase{"\xf0\x80\x80\xaf.sh", false}, NameCase{"\xed\xa0\x80.sh", false},
        NameCase{"\xed\xbf\xbf.sh", false}, NameCase{"\xf4\x90\x80\x80.sh", false},
        NameCase{"\xf5\x80\x80\x80.sh", false}, NameCase{"\xf8\x88\x80\x80\x80.sh", false},
        // Control characters, anywhere in the name.
        NameCase{"\x01.sh", false}, NameCase{"set\tup.sh", false}, NameCase{"setup.sh\x1f", false},
        NameCase{"set\x1bup.sh", false}, NameCase{"setup\x7f.sh", false},
        NameCase{"\"set\rup.sh\"", false}, NameCase{"set~up.sh", true}));

// Letter case and composition beyond ASCII: the first of the names that look alike keeps it.
TEST_F(ListFileTest, NamesThatLookAlikeGiveOneRecord) {
    WriteList(
        "Gull,u1,1,M\xc3\xb6we.sh,p\n"
        "Upper,u2,1,M\xc3\x96WE.sh,p\n"  // MÖWE.sh
        "Sign,u3,1,\xe2\x84\xaa.sh,p\n"  // KELVIN SIGN: not composed, it is K in NFC
        "Plain,u4,1,k.sh,p\n"
        "Capital,u4,1,K.sh,p\n"
        "Greek,u5,1,\xce\xa3.sh,p\n"    // Σ.sh
        "Final,u6,1,\xcf\x82.sh,p\n");  // ς.sh folds to σ as Σ does
    std::vector<std::string> files;
    for (const Loaded& record : Load()) {
        files.push_back(record.installerFile);
    }
    EXPECT_EQ(files, (std::vector<std::string>{"M\xc3\xb6we.sh", "k.sh", "\xce\xa3.sh"}));
}

TEST_F(ListFileTest, OnlyLoadedRecordsTakeANameAndTheFirstKeepsIt) {
    WriteList(
        "G1,u1,1,bad/name,p\n"  // skipped: it takes no name
        "Moon,u2,2,bad/name2,p\n"
        "Moon,u3,3,moon.sh,pm\n"
        "Tide,u4,4,moon.sh,pt\n"
        "Star,u5,5,star.sh,ps\n"
        "Rock,u6,6,star.sh,pr\n"
        "Reef,u7,7,moon.sh,pf\n");
    EXPECT_EQ(Load(), (std::vector<Loaded>{{"Moon", "u3", 3, "moon.sh", "pm", Waiting},
                                           {"Star", "u5", 5, "star.sh", "ps", Waiting}}));

    // A name whose stored text ends at a NUL is compared as stored.
    list = std::make_unique<CGameList>();
    WriteList("A,u1,1,a.sh,p\nB,u2,2,a.sh\0.sh,p\nC,u3,3,c.sh,p\n"s);
    EXPECT_EQ(Load(), (std::vector<Loaded>{{"A", "u1", 1, "a.sh", "p", Waiting},
                                           {"C", "u3", 3, "c.sh", "p", Waiting}}));
}

TEST_F(ListFileTest, FieldLengthLimits) {
    const std::string s99(99, 's');
    const std::string title(300, 't');
    WriteList(title + "," + s99 + ",1," + s99 + "," + s99 + "\n");
    EXPECT_EQ(Load(), (std::vector<Loaded>{{std::string(99, 't'), s99, 1, s99, s99, Waiting}}));
    EXPECT_EQ(std::string((*list)[0].displayText),
              std::string(99, 't') + " -  Waiting for other software to download first.");
}

TEST_F(ListFileTest, NulEndsTheStoredText) {
    // Everything after a NUL is gone from the record, so it plays no part in the checks either.
    WriteList("Moon\0 Garden,u\0"s + k100 + ",7,set\0/../up.exe,Mo\0on\n"s);
    EXPECT_EQ(Load(), (std::vector<Loaded>{{"Moon", "u", 7, "set", "Mo", Waiting}}));
}

TEST_F(ListFileTest, StopsAfterTheHundredthRecord) {
    std::string content;
    for (int n = 0; n < 150; ++n) {
        // An unsafe line early on uses no record, so game 100 still gets in.
        content += n == 5 ? "G5,u,5,bad/name,p\n"
                          : "G" + std::to_string(n) + ",u,1,g" + std::to_string(n) + ".exe,p\n";
    }
    WriteList(content);
    std::vector<Loaded> loaded = Load();
    ASSERT_EQ(loaded.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        const int game = i < 5 ? i : i + 1;
        EXPECT_EQ(loaded[i].name, "G" + std::to_string(game));
        EXPECT_EQ((*list)[i].index, i);
    }
}

TEST_F(ListFileTest, NoListLoadsNothing) {
    Load();  // no file at all
    ASSERT_EQ(list->FindFirstWaiting(), -1);

    // A list that exists but whose temporary directory is no longer private is not read.
    WriteList("A,u1,1,a.exe,pa\n");
    ASSERT_EQ(chmod(env.TempDir().c_str(), 0755), 0);
    EXPECT_TRUE(Load().empty());
}

// The sixth column: an installer's hash. Old five-column lists read as before, and an old
// reader reads a six-column list's five as before (the pattern ends at its comma).
struct HashColumn {
    const char* name;
    std::string line;
    std::string pattern;
    std::string sha256;  // as stored
};

const std::string kHex = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

class SixthColumn : public ListFileTest, public testing::WithParamInterface<HashColumn> {};

TEST_P(SixthColumn, Read) {
    WriteList(GetParam().line + "\n");
    ASSERT_EQ(Load().size(), 1u);
    EXPECT_EQ(std::string((*list)[0].pattern), GetParam().pattern);
    EXPECT_EQ(std::string((*list)[0].sha256), GetParam().sha256);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SixthColumn,
    testing::Values(HashColumn{"FiveColumns", "A,u,1,a.sh,Moon", "Moon", ""},
                    HashColumn{"Hash", "A,u,1,a.sh,Moon,sha256:" + kHex, "Moon", kHex},
                    HashColumn{"QuotedPattern", "A,u,1,a.sh,\"Moon\",sha256:" + kHex, "Moon", kHex},
                    HashColumn{"UppercaseHex", "A,u,1,a.sh,Moon,SHA256:" + kHex, "Moon", ""},
                    HashColumn{"UppercaseDigits", "A,u,1,a.sh,Moon,sha256:" + std::string(64, 'F'),
                               "Moon", std::string(64, 'f')},
                    HashColumn{"TooShort", "A,u,1,a.sh,Moon,sha256:" + kHex.substr(1), "Moon", ""},
                    HashColumn{"NotHex", "A,u,1,a.sh,Moon,sha256:" + kHex.substr(1) + "g", "Moon",
                               ""},
                    HashColumn{"SomethingElse", "A,u,1,a.sh,Moon,md5:abc", "Moon", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListFileTest, WithAKeyPinnedALineWithoutAHashIsSkippedWithOneLine) {
    PinListKeysForTest({CTestSigner().PublicKeyLine()});
    WriteList("A,u1,1,a.sh,p\nB,u2,1,b.sh,p,sha256:" + kHex + "\nC,u3,1,c.sh,p,sha256:x\n");
    testing::internal::CaptureStderr();
    const std::vector<Loaded> loaded = Load();
    const std::string said = testing::internal::GetCapturedStderr();
    PinListKeysForTest({});
    EXPECT_EQ(loaded, (std::vector<Loaded>{{"B", "u2", 1, "b.sh", "p", Waiting}}));
    EXPECT_EQ(said,
              "catalogue_list_file_test: list line 1 skipped: it has no valid sha256 column\n"
              "catalogue_list_file_test: list line 3 skipped: it has no valid sha256 column\n");
}

TEST_F(ListFileTest, ALineLongerThan64KiBIsPassedOver) {
    // The title is cut to 99 on loading, so only the line's own length can refuse it.
    const std::string tail = ",u,1,l.sh,p";
    const std::string longest = std::string(64 * 1024 - tail.size(), 'L') + tail;
    WriteList("A,u,1,a.sh,p\n" + longest + "x\r\n" + longest + "\r\nB,u,1,b.sh,p\n" +
              std::string(3 * 1024 * 1024, 'z') + "\nC,u,1,c.sh,p");
    const std::vector<Loaded> loaded = Load();
    ASSERT_EQ(loaded.size(), 4u);
    EXPECT_EQ(loaded[0].name, "A");
    EXPECT_EQ(loaded[1].name, std::string(99, 'L'));  // exactly 64 KiB, its CR not counted
    EXPECT_EQ(loaded[2].name, "B");
    EXPECT_EQ(loaded[3].name, "C");
}

}  // namespace
