// The list's detached signature: asked for after the list under the same query, into a file of its
// own, at most 4 KiB. A list without one is no failed transfer (its check refuses it later), and
// no signature of an earlier list is ever left beside a new one.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "build_settings.h"
#include "catalogue/game_list.h"
#include "tests/support/loopback_server.h"
#include "tests/support/scratch.h"
#include "tests/transfer/worker_run.h"
#include "transfer/stop_flag.h"

namespace {

// Checks how the detached signature travels with the list. The first test looks only at the job
// that ListTransferJob builds; the second runs such jobs against a loopback server with one route
// for each file, whose answers follow the case that current points to. Each case begins with an
// old signature on disk, so that a leftover is noticed as well as a missing one. The outcome
// follows the list alone, while a failed signature shows in the absent file and one line on
// stderr.
TEST(ListSignatureJob, NamesTheSignatureUnderTheListsQueryBesideTheList) {
    ScratchEnv env;
    const TransferJob withSignature = ListTransferJob(true);
    // The query carries the name of the running program, which here is the test binary, so it is
    // built at run time instead of being written out.
    const std::string query = std::string("?game=") + program_invocation_short_name + ".exe";
    EXPECT_EQ(withSignature.url, "http://" LIST_SERVER_HOST "/games_csv.asp" + query);
    EXPECT_EQ(withSignature.signatureUrl,
              "http://" LIST_SERVER_HOST "/games_csv.asp.minisig" + query);
    EXPECT_EQ(withSignature.signatureTarget, env.TempDir() + "Plumwick.csv.minisig");
    EXPECT_EQ(withSignature.maxBytes, 1 << 20);

    const TransferJob without = ListTransferJob(false);
    EXPECT_EQ(without.url, withSignature.url);
    EXPECT_EQ(without.signatureUrl, "");
    EXPECT_EQ(without.signatureTarget, "");
}

class ListSignature : public testing::Test {
  protected:
    void SetUp() override { g_stopRequested = false; }

    ScratchEnv env;
    LoopbackServer server;
    NoticeLog log;
};

TEST_F(ListSignature, IsFetchedAfterTheListAndIsAbsentWhenTheServerHasNone) {
    const std::string list = PatternBody(3000);
    struct Case {
        const char* name;
        int listStatus;
        int signatureStatus;
        std::size_t signatureSize;
        LPARAM outcome;
        bool signatureKept;
    };
    const Case cases[] = {
        {"signed", 200, 200, 300, TRANSFER_COMPLETED, true},
        {"at the signature's bound", 200, 200, 4096, TRANSFER_COMPLETED, true},
        {"no signature on the server", 200, 404, 10, TRANSFER_COMPLETED, false},
        {"a signature past its bound", 200, 200, 4097, TRANSFER_COMPLETED, false},
        {"no list", 404, 200, 300, TRANSFER_FAILED, false},
    };
    // The handlers are registered once and reach the case through this pointer. It moves only
    // between runs, once the workers of the previous case have ended and no request reads it.
    const Case* current = nullptr;
    server.server.Get("/list", [&](const httplib::Request&, httplib::Response& response) {
        response.status = current->listStatus;
        response.set_content(list, "application/octet-stream");
    });
    server.server.Get("/list.minisig", [&](const httplib::Request&, httplib::Response& response) {
        response.status = current->signatureStatus;
        response.set_content(PatternBody(current->signatureSize), "text/plain");
    });
    const std::string signature = env.TempDir() + "Plumwick.csv.minisig";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        current = &c;
        WriteFile(signature, "the signature of an earlier list");
        // The server's record of requests grows over all cases; this count marks where the present
        // case begins.
        const std::size_t before = server.Seen().size();
        TransferJob job = ListTransferJob(true);
        // Only the two addresses are replaced. The signature's target and the list's bound stay as
        // ListTransferJob set them.
        job.url = server.Url("/list");
        job.signatureUrl = server.Url("/list.minisig");
        log.notices.clear();
        StderrCapture errors(env.Path("stderr.txt"));
        ASSERT_TRUE(StartJob(log, job));
        ASSERT_TRUE(PumpUntilWorkersEnd());
        const std::string written = errors.End();

        // One done notice covers both, and the bar shows the list alone.
        EXPECT_EQ(log.Outcome(LIST_INDEX), c.outcome);
        if (c.outcome == TRANSFER_COMPLETED) {
            // These are the percents of 3000 bytes counted in steps of 512: 512 gives 17, 1024
            // gives 34, and so on to 2560 with 85, then the last 440 bytes give 100. Signature
            // bytes counted in would change the row.
            EXPECT_EQ(log.Percents(), (std::vector<int>{17, 34, 51, 68, 85, 100}));
        }
        std::vector<std::string> asked;
        const auto seen = server.Seen();
        for (std::size_t i = before; i < seen.size(); ++i) {
            asked.push_back(seen[i].target);
        }
        // A failed list ends the job there: without a new list there is nothing for a signature to
        // cover.
        const std::vector<std::string> expected =
            c.listStatus == 200 ? std::vector<std::string>{"/list", "/list.minisig"}
                                : std::vector<std::string>{"/list"};
        EXPECT_EQ(asked, expected);
        // In the cases that keep none, this also proves that the old signature written above is
        // gone, even when the list itself failed.
        EXPECT_EQ(FileExists(signature), c.signatureKept);
        if (c.signatureKept) {
            EXPECT_EQ(ReadFile(signature), PatternBody(c.signatureSize));
        }
        EXPECT_FALSE(FileExists(signature + ".part"));
        // Each failed fetch says why in its one line; a run with its signature says nothing.
        EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), c.signatureKept ? 0 : 1)
            << written;
    }
}

}  // namespace
