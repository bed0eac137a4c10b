// The run of a build with a key pinned (this test's own), against a loopback catalogue that
// serves the list's signature. The signature is also left where the list transfer puts it.
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <vector>

#include "catalogue/game_list.h"
#include "catalogue/list_signature.h"
#include "catalogue/stored_files.h"
#include "coordinator/download_coordinator.h"
#include "system/sha256.h"
#include "system/thread.h"
#include "tests/support/catalogue_server.h"
#include "tests/support/headless_run.h"
#include "tests/support/pump.h"
#include "tests/support/scratch.h"
#include "tests/support/test_keys.h"
#include "tests/support/test_signer.h"

namespace {

// Checks which lists a run accepts once a key is pinned, and what it leaves behind. The fixture
// pins its signer's key and routes signature requests to a string that ServeSigned fills, so a
// test calls ServeSigned before StartRun. One test follows an accepted list through to the
// installers, the kept sequence number and the exit. The parameterised one starts from a stored
// number and expects a refused list to change nothing.
const std::string kGame = "coordinator_signed_run_test";

std::string Sha256Of(const std::string& bytes) {
    CSha256 hash;
    hash.Add(bytes.data(), bytes.size());
    return hash.FinishHex();
}

class SignedRun : public testing::Test {
  protected:
    void SetUp() override {
        ResetRunState();
        // The pinned keys outlive the fixture object, so TearDown must empty them again or later
        // tests in this program would run with this key.
        PinListKeysForTest({signer.PublicKeyLine()});
        // The optional prefix also matches a target given as a whole URL, the form a client sends
        // to a proxy. The handler reads the signature at request time, so it can be set after this
        // registration.
        server.loop.server.Get(R"((?:http://[^/]+)?/games_csv\.asp\.minisig)",
                               [this](const httplib::Request&, httplib::Response& response) {
                                   if (signature.empty()) {
                                       response.status = 404;
                                   } else {
                                       response.set_content(signature, "text/plain");
                                   }
                               });
    }
    void TearDown() override { PinListKeysForTest({}); }

    // A six-column list of the games, served and signed with `seq` (or left unsigned).
    void ServeSigned(const std::vector<CatalogueServer::Game>& games, std::uint64_t seq,
                     bool sign = true, const std::string& extraLine = "") {
        std::string list;
        for (const auto& game : games) {
            const std::string body = CatalogueServer::Body(game.file, game.sizeKb);
            server.AddFile(game.file, body);
            std::string line = CatalogueServer::Line(game.title, server.FileUrl(game.file),
                                                     game.sizeKb, game.file, game.pattern);
            // Drops the line's closing newline so that the hash can follow as the sixth column.
            line.pop_back();
            list += line + ",sha256:" + Sha256Of(body) + "\n";
        }
        // Added before signing, so the signature covers this line too and only its content can get
        // it skipped.
        list += extraLine;
        server.SetList(list);
        signature = sign ? signer.Sign(list, ListComment(kGame, seq, DateFromToday(7))) : "";
        const std::string left = env.TempDir() + kListSignatureFileName;
        if (sign) {
            WriteFile(left, signature);
        } else {
            // Without this, a signature from an earlier call would still lie beside an unsigned
            // list.
            std::remove(left.c_str());
        }
    }

    std::vector<std::string> InstallerRequests() {
        std::vector<std::string> files;
        for (const std::string& path : server.LoggedPaths()) {
            // Matches only at position 0, so requests for the list and its signature are left out
            // and the installers keep their logged order.
            if (path.rfind("/files/", 0) == 0) {
                files.push_back(path);
            }
        }
        return files;
    }

    // Members are destroyed in reverse order: the run goes first, then the server, and only then
    // the signature its handler reads and the scratch directories.
    ScratchEnv env;
    CTestSigner signer;
    std::string signature;
    CatalogueServer server;
    HeadlessRun headless;
    RecordingView& view = headless.view;
    CDownloadCoordinator& coordinator = headless.coordinator;
};

TEST_F(SignedRun, ASignedListRunsTheWholeJobAndKeepsItsSeq) {
    ServeSigned({{"Moon Garden", "moon.sh", 2}, {"Star Ace", "star.sh", 1}}, 12, true,
                "No Hash," + server.FileUrl("nohash.sh") + ",1,nohash.sh,No Hash\n");
    // Capturing must begin before the run starts, as the skipped line is reported on stderr during
    // it.
    testing::internal::CaptureStderr();
    coordinator.StartRun();
    ASSERT_TRUE(PumpUntil([&] { return headless.AllDone(); }));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_gameList[0].state, Ready);
    EXPECT_EQ(g_gameList[1].state, Ready);
    EXPECT_EQ(g_gameList[2].state, Empty);  // the line without a hash
    EXPECT_NE(said.find("list line 3 skipped"), std::string::npos) << said;
    EXPECT_EQ(std::string(g_gameList[0].sha256), Sha256Of(CatalogueServer::Body("moon.sh", 2)));
    EXPECT_EQ(InstallerRequests(), (std::vector<std::string>{"/files/moon.sh", "/files/star.sh"}));
    EXPECT_EQ(ReadFile(env.Path("home/.local/state/Plumwick/" + kGame + ".seq")), "12\n");
    EXPECT_TRUE(coordinator.RequestExit());
    EXPECT_FALSE(FileExists(env.TempDir() + kListSignatureFileName));
}

struct Refusal {
    // Also becomes the test name's suffix, so it must be unique and made of letters and digits.
    const char* name;
    bool sign;
    std::uint64_t seq;
    ListProblem problem;
};

class RefusedList : public SignedRun, public testing::WithParamInterface<Refusal> {};

TEST_P(RefusedList, LoadsNothingRequestsNoInstallerAndSaysWhy) {
    MakeDirs(env.Path("home/.local/state/Plumwick"));
    // With 10 stored, a correctly signed list numbered 9 is refused as older, and the file must
    // still read 10 afterwards.
    WriteFile(env.Path("home/.local/state/Plumwick/" + kGame + ".seq"), "10\n");
    ServeSigned({{"Moon Garden", "moon.sh", 1}}, GetParam().seq, GetParam().sign);
    coordinator.StartRun();
    ASSERT_TRUE(PumpUntil([&] { return headless.AllDone(); }));
    const std::string shown =
        "ShowListProblem(" + std::to_string(static_cast<int>(GetParam().problem)) + ")";
    // Compares the complete list of view steps, so any extra step, such as a prompt, fails the
    // test.
    EXPECT_EQ(view.Steps(), (std::vector<std::string>{shown, "SetProgress(0)", "HideProgress"}));
    EXPECT_FALSE(headless.ListLoaded());
    EXPECT_EQ(g_gameList[0].state, Empty);
    EXPECT_TRUE(InstallerRequests().empty());
    EXPECT_EQ(ReadFile(env.Path("home/.local/state/Plumwick/" + kGame + ".seq")), "10\n");
    EXPECT_TRUE(coordinator.RequestExit());  // leaving asks nothing
}

INSTANTIATE_TEST_SUITE_P(Lists, RefusedList,
                         testing::Values(Refusal{"Unsigned", false, 0, ListProblem::NotSigned},
                                         Refusal{"Replayed", true, 9, ListProblem::Older}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
