// Transfers that fail, against a loopback server and addresses that never answer: each fails
// once and leaves the earlier file alone.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>

#include "system/inet.h"
#include "tests/support/loopback_server.h"
#include "tests/support/scratch.h"
#include "tests/transfer/worker_fixture.h"
#include "tests/transfer/worker_run.h"

namespace {

// A host name the resolver refuses without asking anyone: its first label is longer than the 63
// bytes DNS allows, so no query leaves the machine.
std::string UnresolvableHost() {
    return std::string(64, 'a') + ".invalid";
}

// --- failures -------------------------------------------------------------------------------

struct FailureCase {
    const char* name;
    std::function<std::string(LoopbackServer&, const ScratchEnv&)> url;
    std::size_t requests;  // what the server saw: retries and resumes included
    bool passing = false;  // tried again until the give-up: `requests` at least
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class FailureTest : public WorkerTest, public testing::WithParamInterface<FailureCase> {
  protected:
    void SetUp() override {
        WorkerTest::SetUp();
        options = QuickTransferOptions(5000, 1000);
        server.server.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
            response.status = 404;
            response.set_content("<html>Not Found</html>", "text/html");
        });
        server.server.Get("/busy", [](const httplib::Request&, httplib::Response& response) {
            response.status = 503;
            response.set_content("try later", "text/plain");
        });
        server.server.Get("/loop", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("/loop");
        });
        server.server.Get("/to-file", [this](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("file://" + env.Path("secret.txt"));
        });
        WriteFile(env.Path("secret.txt"), "local secret");
    }
};

TEST_P(FailureTest, FailsOnceAndLeavesTheEarlierFileAlone) {
    const FailureCase& c = GetParam();
    const std::string target = Target("game.bin");
    WriteFile(target, "old content");  // left by an earlier run

    EXPECT_EQ(RunInstaller(c.url(server, env), "game.bin", 4), TRANSFER_FAILED);
    EXPECT_EQ(ReadFile(target), "old content") << "only a completed transfer replaces it";
    EXPECT_FALSE(FileExists(Part("game.bin"))) << "the partial file was removed";
    if (c.passing) {
        // Tried again until the give-up, after the quick tries at least.
        EXPECT_GE(server.Seen().size(), c.requests);
    } else {
        EXPECT_EQ(server.Seen().size(), c.requests);
    }
    EXPECT_EQ(ReadFile(env.Path("secret.txt")), "local secret");
}

std::function<std::string(LoopbackServer&, const ScratchEnv&)> Path(const char* path) {
    return [path](LoopbackServer& server, const ScratchEnv&) { return server.Url(path); };
}
std::function<std::string(LoopbackServer&, const ScratchEnv&)> Fixed(std::string url) {
    return [url](LoopbackServer&, const ScratchEnv&) { return url; };
}

INSTANTIATE_TEST_SUITE_P(
    Paths, FailureTest,
    testing::Values(FailureCase{"NotFound", Path("/missing"), 1},
                    FailureCase{"ServiceUnavailable", Path("/busy"), 3, true},
                    FailureCase{"RefusedConnection",
                                [](LoopbackServer&, const ScratchEnv&) {
                                    return "http://127.0.0.1:" + std::to_string(RefusingPort()) +
                                           "/game.bin";
                                },
                                0, true},
                    FailureCase{"UnresolvableHost",
                                Fixed("http://" + UnresolvableHost() + "/game.bin"), 0},
                    FailureCase{"EmptyUrl", Fixed(""), 0},
                    FailureCase{"RedirectToFileUrl", Path("/to-file"), 1},
                    FailureCase{"RedirectLoop", Path("/loop"), 11}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

}  // namespace
