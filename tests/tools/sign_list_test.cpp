// The publisher's tool: the six columns it writes, the seq it raises, and its signature, which
// the real minisign and the program's own check both accept.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "catalogue/game_list.h"
#include "catalogue/list_signature.h"
#include "catalogue/stored_files.h"
#include "system/sha256.h"
#include "tests/support/scratch.h"
#include "tests/support/test_signer.h"

namespace {

// Runs the sign-list script as a child process on a small catalogue in a scratch folder, then
// reads back what it wrote. SetUp makes a fresh key pair, two installers and a CSV input; Sign
// turns that input into a signed list in the temp folder under kListFileName, where LoadListFile
// is expected to find it, and Signature reads the .minisig beside it. Run truncates and refills
// one out.log each time, so a command's output must be read before the next Run.
class SignList : public testing::Test {
  protected:
    void SetUp() override {
        if (std::system("command -v minisign >/dev/null && command -v python3 >/dev/null") != 0) {
            GTEST_SKIP() << "minisign or python3 is missing (scripts/setup installs them)";
        }
        // With -W the secret key has no password, so signing later never stops at a prompt.
        ASSERT_EQ(Run("minisign -G -W -f -p '" + env.Path("key.pub") + "' -s '" +
                      env.Path("key.sec") + "'"),
                  0);
        MakeDirs(env.Path("files"));
        WriteFile(env.Path("files/moon.sh"), std::string(2049, 'm'));  // 3 KB rounded up
        WriteFile(env.Path("files/tide pool.sh"), std::string(1024, 't'));
        // The lines mix CRLF and LF, an empty line, spaces around fields and a comma inside a
        // quoted name. The 999 must not survive: the list has to carry 3, taken from the 2049
        // bytes of moon.sh.
        WriteFile(env.Path("in.csv"),
                  "Moon Garden,http://a.example/moon.sh,999,moon.sh,Moon\r\n\n"
                  "  \"Tide Pool, Deluxe\", http://a.example/t.sh , 1 ,\"tide pool.sh\",Tide\n");
    }

    int Run(const std::string& command) {
        return std::system((command + " >'" + env.Path("out.log") + "' 2>&1").c_str());
    }
    int Sign(const std::string& extra = "") {
        return Run(std::string("'" PLUMWICK_SOURCE_DIR "/tools/sign-list' -s '") +
                   env.Path("key.sec") + "' -g Plumwick.exe -f '" + env.Path("files") + "' " +
                   extra + " '" + env.Path("in.csv") + "' '" + env.TempDir() + kListFileName + "'");
    }
    std::string Signature() { return ReadFile(env.TempDir() + kListFileName + ".minisig"); }

    ScratchEnv env;
};

std::string Sha256Of(const std::string& bytes) {
    CSha256 hash;
    hash.Add(bytes.data(), bytes.size());
    return hash.FinishHex();
}

TEST_F(SignList, WritesSixColumnsThatTheReaderTakesAndMinisignVerifies) {
    ASSERT_EQ(Sign(), 0) << ReadFile(env.Path("out.log"));
    const std::string list = env.TempDir() + kListFileName;
    EXPECT_EQ(Run("minisign -V -p '" + env.Path("key.pub") + "' -m '" + list + "'"), 0)
        << ReadFile(env.Path("out.log"));

    CGameList games;
    games.LoadListFile();
    EXPECT_STREQ(games[0].name, "Moon Garden");
    EXPECT_EQ(games[0].sizeKb, 3);
    EXPECT_EQ(std::string(games[0].sha256), Sha256Of(std::string(2049, 'm')));
    EXPECT_STREQ(games[1].name, "Tide Pool, Deluxe");
    EXPECT_STREQ(games[1].url, "http://a.example/t.sh");
    EXPECT_STREQ(games[1].installerFile, "tide pool.sh");
    EXPECT_EQ(games[1].sizeKb, 1);
    EXPECT_EQ(std::string(games[1].sha256), Sha256Of(std::string(1024, 't')));
    EXPECT_EQ(games[2].state, Empty);

    // A minisign public key file is a comment line and then the key in base64; its 42 bytes make
    // 56 characters, picked out here without the line end.
    const std::string pub = ReadFile(env.Path("key.pub"));
    const ListCheck check = JudgeListSignature(Signature(), ReadFile(list), "Plumwick", TodayUtc(),
                                               std::nullopt, {pub.substr(pub.find('\n') + 1, 56)});
    EXPECT_EQ(check.problem, ListProblem::None);
    EXPECT_EQ(check.seq, 1u);
}

TEST_F(SignList, RaisesTheSeqAndRefusesAMissingInstaller) {
    ASSERT_EQ(Sign(), 0);
    // Signing again over the first result takes the seq from 1 to 2, while --seq below sets it
    // outright.
    ASSERT_EQ(Sign(), 0);
    EXPECT_NE(Signature().find(" seq=2 expires="), std::string::npos) << Signature();
    ASSERT_EQ(Sign("--seq 40"), 0);
    EXPECT_NE(Signature().find(" seq=40 expires="), std::string::npos) << Signature();

    // The input still names moon.sh, so the script has to fail and say which installer it missed.
    std::remove(env.Path("files/moon.sh").c_str());
    EXPECT_NE(Sign(), 0);
    EXPECT_NE(ReadFile(env.Path("out.log")).find("no installer 'moon.sh'"), std::string::npos);
}

}  // namespace
