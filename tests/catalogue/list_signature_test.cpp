/*
 * Checks when a game list is accepted on the strength of its minisign signature, first in memory
 * and then over files on disk. In the table cases a function builds the inputs, usually by
 * spoiling one thing in a correctly signed list, and the judge sees them with a single pinned key.
 * The file tests run the real minisign program through the shell, leave the list and signature in
 * a scratch folder, and let the check read them back together with the kept sequence number. That
 * number must be remembered by a separate call after a list is accepted, and later checks are
 * measured against it. Pinned keys are set outside the fixture, so each file test pins its own and
 * clears them afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "catalogue/game_list.h"
#include "catalogue/list_signature.h"
#include "catalogue/stored_files.h"
#include "system/signature.h"
#include "tests/support/scratch.h"
#include "tests/support/test_keys.h"
#include "tests/support/test_signer.h"

namespace fs = std::filesystem;

namespace {

const std::string kGame = "Plumwick";
// The list is one line with a single newline at its end, so replacing the first newline converts
// the whole list to CRLF.
const std::string kList =
    "Moon Garden,http://a.example/m.sh,1,m.sh,Moon,sha256:" + std::string(64, 'a') + "\n";

// The keys of the table: the pinned one, one pinned nowhere, and one that claims the pinned
// one's id.
struct Keys {
    CTestSigner genuine, stranger, forger;
    // With the pinned key's id, the forger's signature is matched to the pinned key and has to
    // fail in the verification itself. The stranger's id matches no pinned key, which gives a
    // different result.
    Keys() { forger.keyId = genuine.keyId; }
};

// Built on first use and then shared, so the key that signs inside a case is the same one the test
// pins.
const Keys& TheKeys() {
    static const Keys keys;
    return keys;
}

// An empty highestSeq stands for a user with no sequence number kept yet.
struct Inputs {
    std::string signature, list;
    std::optional<std::uint64_t> highestSeq;
};

// The starting point of the cases: signed by the pinned key, for the right game, with no number
// kept. The expiry is counted from today, so the cases do not go stale as time passes.
Inputs Signed(const std::string& list = kList, std::uint64_t seq = 5,
              const std::string& expires = DateFromToday(30)) {
    return {TheKeys().genuine.Sign(list, ListComment(kGame, seq, expires)), list, std::nullopt};
}

// The signature file's second line, a byte of the signature proper changed.
std::string FlipSignatureByte(std::string signature) {
    const std::size_t line = signature.find('\n') + 1;
    // The line is base64 of a 2-byte algorithm, an 8-byte key id and the 64-byte signature.
    // Character 40 starts the group for bytes 30 to 32, so it alters signature byte 20 and leaves
    // the algorithm and id intact.
    char& c = signature[line + 40];  // well inside the 64 signature bytes
    // Both letters are valid base64, so the line still decodes and only the signature's value is
    // wrong.
    c = c == 'A' ? 'B' : 'A';
    return signature;
}

// Changes the first match only. The text must contain it: otherwise find gives npos and replace
// throws, so a case cannot quietly run on unedited input.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture. Keys, dates and
    // signatures are made when the test runs, not when the table is registered.
    Inputs (*make)();
    ListProblem problem;
};

class SignedList : public testing::TestWithParam<Case> {};

TEST_P(SignedList, Judged) {
    const Inputs in = GetParam().make();
    const ListCheck check = JudgeListSignature(in.signature, in.list, kGame, TodayUtc(),
                                               in.highestSeq, {TheKeys().genuine.PublicKeyLine()});
    EXPECT_EQ(check.problem, GetParam().problem) << in.signature;
    // An accepted list must also report its number, since the caller keeps it; zero is what a
    // refused check reports.
    if (check.problem == ListProblem::None) {
        EXPECT_GT(check.seq, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SignedList,
    testing::Values(Case{"Genuine", [] { return Signed(); }, ListProblem::None},
                    Case{"ListByteFlipped",
                         [] {
                             Inputs in = Signed();
                             // Turns the 'n' of "Moon" (0x6E) into 'N' (0x4E), so the length stays
                             // the same and only the content differs.
                             in.list[3] ^= 0x20;
                             return in;
                         },
                         ListProblem::SignatureMismatch},
                    Case{"SignatureByteFlipped",
                         [] {
                             Inputs in = Signed();
                             in.signature = FlipSignatureByte(in.signature);
                             return in;
                         },
                         ListProblem::SignatureMismatch},
                    Case{"TrustedCommentEdited",
                         [] {
                             Inputs in = Signed();
                             // The trusted comment is signed too. Without that, raising 5 to 9
                             // would let an old list pass as a newer one.
                             in.signature = Replace(in.signature, "seq=5", "seq=9");
                             return in;
                         },
                         ListProblem::SignatureMismatch},
                    Case{"UntrustedCommentEdited",
                         [] {
                             Inputs in = Signed();
                             // Neither of minisign's signatures covers the untrusted comment, so
                             // its text must not affect the verdict.
                             in.signature = Replace(in.signature, "a test key", "anyone at all");
                             return in;
                         },
                         ListProblem::None},
                    Case{"AnotherKeyWithAForgedKeyId",
                         [] {
                             Inputs in = Signed();
                             in.signature = TheKeys().forger.Sign(
                                 in.list, ListComment(kGame, 5, "2099-01-01"));
                             return in;
                         },
                         ListProblem::SignatureMismatch},
                    Case{"AKeyPinnedNowhere",
                         [] {
                             Inputs in = Signed();
                             // No pinned key has this id, so there is nothing to verify against
                             // and the list counts as not signed, rather than as badly signed.
                             in.signature = TheKeys().stranger.Sign(
                                 in.list, ListComment(kGame, 5, "2099-01-01"));
                             return in;
                         },
                         ListProblem::NotSigned},
                    Case{"LegacyForm",
                         [] {
                             Inputs in = Signed();
                             // The key, list and comment are all right here; only the form chosen
                             // by the last argument can cause the refusal.
                             in.signature = TheKeys().genuine.Sign(
                                 in.list, ListComment(kGame, 5, DateFromToday(30)), false);
                             return in;
                         },
                         ListProblem::SignatureMismatch},
                    Case{"Truncated",
                         [] {
                             Inputs in = Signed();
                             // Half a signature file is a broken signature, whereas the empty one
                             // in the next case is no signature.
                             in.signature.resize(in.signature.size() / 2);
                             return in;
                         },
                         ListProblem::SignatureMismatch},
                    Case{"Missing",
                         [] {
                             Inputs in = Signed();
                             in.signature.clear();
                             return in;
                         },
                         ListProblem::NotSigned},
                    Case{"CrlfListSignedAsItIs",
                         [] { return Signed(Replace(kList, "\n", "\r\n")); }, ListProblem::None},
                    Case{"LfListServedWithCrlf",
                         [] {
                             Inputs in = Signed();
                             // Converted after signing: the signature covers exact bytes, so line
                             // ends are not evened out before the check.
                             in.list = Replace(in.list, "\n", "\r\n");
                             return in;
                         },
                         ListProblem::SignatureMismatch},
                    Case{"CrlfSignatureFile",
                         [] {
                             Inputs in = Signed();
                             std::string crlf;
                             for (char c : in.signature) {
                                 // Here only the signature file gains CRs. They must be left out
                                 // of the trusted comment before it is verified, because it was
                                 // signed without them.
                                 crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
                             }
                             in.signature = crlf;
                             return in;
                         },
                         ListProblem::None},
                    Case{"ForAnotherGame",
                         [] {
                             Inputs in = Signed();
                             // A genuine signature for a game whose name merely begins with this
                             // one's, so comparing prefixes would not be enough.
                             in.signature = TheKeys().genuine.Sign(
                                 in.list, ListComment("Plumwick2", 5, DateFromToday(30)));
                             return in;
                         },
                         ListProblem::OtherGame},
                    Case{"NoListComment",
                         [] {
                             Inputs in = Signed();
                             // The signature is genuine, but its comment names no game, number or
                             // expiry, so there is nothing to judge the list by.
                             in.signature = TheKeys().genuine.Sign(in.list, "timestamp:1700000000");
                             return in;
                         },
                         ListProblem::SignatureMismatch},
                    Case{"ImpossibleDate", [] { return Signed(kList, 5, "2026-02-30"); },
                         ListProblem::SignatureMismatch},
                    Case{"LowerSeq",
                         [] {
                             Inputs in = Signed();
                             in.highestSeq = 6;
                             return in;
                         },
                         ListProblem::Older},
                    Case{"EqualSeq",
                         [] {
                             Inputs in = Signed();
                             // An equal number passes, so the list already accepted can be checked
                             // again; only a lower one, such as 5 against 6, is older.
                             in.highestSeq = 5;
                             return in;
                         },
                         ListProblem::None},
                    Case{"HigherSeq",
                         [] {
                             Inputs in = Signed();
                             in.highestSeq = 4;
                             return in;
                         },
                         ListProblem::None},
                    Case{"ExpiredTwoDaysAgo", [] { return Signed(kList, 5, DateFromToday(-2)); },
                         ListProblem::Expired},
                    Case{"ExpiredYesterdayWithinTheDayOfGrace",
                         [] { return Signed(kList, 5, DateFromToday(-1)); }, ListProblem::None}),
    [](const auto& info) { return std::string(info.param.name); });

// Signatures from the real minisign, over the list on disk, with this user's seq kept.
class SignedListFile : public testing::Test {
  protected:
    void SetUp() override {
        // Skipping in SetUp keeps the test body from running, but TearDown still runs.
        if (std::system("command -v minisign >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "minisign is not installed (scripts/setup installs it)";
        }
        // -W makes a key without a password, so neither this command nor the later signing stops
        // to ask for one.
        const std::string keys = "minisign -G -W -f -p '" + env.Path("key.pub") + "' -s '" +
                                 env.Path("key.sec") + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(keys.c_str()), 0);
        const std::string pub = ReadFile(env.Path("key.pub"));
        // The key is on the second line, after a comment. Its 2 + 8 + 32 = 42 bytes make exactly
        // 56 base64 characters, so the newline is left out.
        PinListKeysForTest({pub.substr(pub.find('\n') + 1, 56)});
    }
    void TearDown() override { PinListKeysForTest({}); }

    // The list and its signature by minisign, as the worker leaves them.
    void Serve(const std::string& list, std::uint64_t seq) {
        const std::string path = env.TempDir() + kListFileName;
        WriteFile(path, list);
        // The comment goes to the shell in single quotes, so it must not contain one.
        const std::string sign = "minisign -S -s '" + env.Path("key.sec") + "' -m '" + path +
                                 "' -x '" + env.TempDir() + kListSignatureFileName + "' -t '" +
                                 ListComment(kGame, seq, DateFromToday(10)) + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(sign.c_str()), 0);
    }

    // Each test gets a new fixture and so a new scratch home, which starts without a kept sequence
    // number.
    ScratchEnv env;
};

TEST_F(SignedListFile, MinisignsSignatureIsTakenAndTheSeqKept) {
    Serve(kList, 7);
    ListCheck check = CheckListFile(kGame);
    ASSERT_EQ(check.problem, ListProblem::None);
    EXPECT_EQ(check.seq, 7u);
    RememberAcceptedSeq(kGame, check.seq);
    EXPECT_EQ(ReadFile(env.Path("home/.local/state/Plumwick/Plumwick.seq")), "7\n");

    // An older list, genuinely signed, is replayed: refused. A newer one raises the mark.
    Serve(kList, 6);
    EXPECT_EQ(CheckListFile(kGame).problem, ListProblem::Older);
    Serve(kList, 8);
    check = CheckListFile(kGame);
    ASSERT_EQ(check.problem, ListProblem::None);
    RememberAcceptedSeq(kGame, check.seq);
    RememberAcceptedSeq(kGame, 3);  // never lowers it
    EXPECT_EQ(ReadSeqRecord(kGame).seq, 8u);
}

TEST_F(SignedListFile, WhatTheFilesCanBeWrong) {
    // No signature file.
    WriteFile(env.TempDir() + kListFileName, kList);
    EXPECT_EQ(CheckListFile(kGame).problem, ListProblem::NotSigned);
    // A signature past its bound is no signature.
    Serve(kList, 1);
    // The genuine signature still stands at the front, so only the file's size can refuse it.
    WriteFile(env.TempDir() + kListSignatureFileName,
              ReadFile(env.TempDir() + kListSignatureFileName) + std::string(4096, '\n'));
    EXPECT_EQ(CheckListFile(kGame).problem, ListProblem::NotSigned);
    // A list past its bound is not even hashed.
    Serve(std::string(kMaxListBytes + 1, 'x'), 1);
    EXPECT_EQ(CheckListFile(kGame).problem, ListProblem::TooLarge);
}

TEST_F(SignedListFile, AStateFolderThatCannotBeWrittenCostsALineNotTheList) {
    // A file in the folder's place makes creating the folder fail even for root, which removing
    // write permission would not.
    WriteFile(env.Path("home/.local/state"), "a file where the folder should be");
    Serve(kList, 4);
    // No record can exist below a plain file, so the check treats this as a first run, not as an
    // unreadable record.
    const ListCheck check = CheckListFile(kGame);
    EXPECT_EQ(check.problem, ListProblem::None);
    testing::internal::CaptureStderr();
    RememberAcceptedSeq(kGame, check.seq);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("cannot keep the list's sequence number"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

// A record that stands there but says nothing readable would switch the replay check off if it
// were taken as no record: so it refuses the list, however genuine the signature.
TEST_F(SignedListFile, ARecordThatCannotBeReadRefusesTheList) {
    const std::string record = env.Path("home/.local/state/Plumwick/Plumwick.seq");
    // The hundred sevens are all digits, but far beyond what 64 bits can hold.
    const std::pair<const char*, void (*)(const std::string&)> damages[] = {
        {"garbage", [](const std::string& path) { WriteFile(path, "seven\n"); }},
        {"empty", [](const std::string& path) { WriteFile(path, ""); }},
        {"too large", [](const std::string& path) { WriteFile(path, std::string(100, '7')); }},
        {"a folder", [](const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); }},
        {"a link to a good one",
         [](const std::string& path) {
             // The target is a valid record lower than the list's 5, so following the link would
             // accept the list; the refusal is due to the link itself.
             WriteFile(path + ".real", "3\n");
             ASSERT_EQ(symlink((path + ".real").c_str(), path.c_str()), 0);
         }},
    };
    // Served once for all the damages, as the loop clears only the state folder.
    Serve(kList, 5);
    for (const auto& [what, damage] : damages) {
        // Each damage needs an empty folder: mkdir and symlink fail if the record's path is
        // already taken.
        std::filesystem::remove_all(env.Path("home/.local/state/Plumwick"));
        MakeDirs(env.Path("home/.local/state/Plumwick"));
        damage(record);
        const ListCheck check = CheckListFile(kGame);
        EXPECT_EQ(check.problem, ListProblem::RecordUnreadable) << what;
        EXPECT_EQ(check.seq, 0u) << what;
    }
    // A signature that fails says so first; no record at all is a first run.
    std::filesystem::remove_all(env.Path("home/.local/state/Plumwick"));
    // A folder in the record's place makes the record unreadable while the signature is bad as
    // well, which shows which problem is reported first.
    ASSERT_TRUE(std::filesystem::create_directories(record));
    WriteFile(env.TempDir() + kListSignatureFileName, "untrusted comment: x\nnot a signature\n");
    EXPECT_EQ(CheckListFile(kGame).problem, ListProblem::SignatureMismatch);
    std::filesystem::remove_all(env.Path("home/.local/state/Plumwick"));
    // Signs again because the signature file was overwritten above.
    Serve(kList, 5);
    EXPECT_EQ(CheckListFile(kGame).problem, ListProblem::None);
}

// The id as minisign's own files and messages show it: a little-endian number in hex, without
// leading zeros, so one in sixteen ids has fewer than sixteen digits.
TEST(MinisignKeyId, IsShownAsMinisignShowsIt) {
    // In the first case the bytes read from the last give 01481AEEB64C89D8, and dropping the
    // leading zero leaves fifteen digits. The second shows that zeros inside the number stay.
    const std::pair<MinisignKeyId, const char*> cases[] = {
        {{0xD8, 0x89, 0x4C, 0xB6, 0xEE, 0x1A, 0x48, 0x01}, "1481AEEB64C89D8"},
        {{0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0xF1}, "F102030405060708"},
        {{0x2A, 0, 0, 0, 0, 0, 0, 0}, "2A"},
        {{}, "0"},
    };
    for (const auto& [id, shown] : cases) {
        EXPECT_EQ(MinisignKeyIdText(id), shown);
    }
}

}  // namespace
