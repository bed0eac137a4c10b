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
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class FailureTest : public WorkerTest, public testing::WithParamInterface<FailureCase> {
  protected:
    void SetUp() override {
        WorkerTest::SetUp();
        SetInternetTimeoutsForTesting(5000, 1000);
        server.server.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
            response.status = 404;
            response.set_content("<html>Not Found</html>", "text/html");
        });
        server.server.Get("/busy", [](const httplib::Request&, httplib::Response& response) {
            response.status = 503;
            response.set_content("try later", "text/plain");
        });
        server.server.Get("/cut", [](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(4096, "application/octet-stream",
                                          [](size_t, size_t, httplib::DataSink& sink) {
                                              std::string part = PatternBody(1000);
                                              sink.write(part.data(), part.size());
                                              return false;  // drops the connection
                                          });
        });
        server.server.Get("/stall", [this](const httplib::Request&, httplib::Response& response) {
            // Four attempts bring 1 KB each: too few for the whole.
            response.set_content_provider(8192, "application/octet-stream",
                                          [this](size_t, size_t, httplib::DataSink& sink) {
                                              std::string part = PatternBody(1024);
                                              sink.write(part.data(), part.size());
                                              server.WaitForRelease();
                                              return false;
                                          });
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
    EXPECT_EQ(server.Seen().size(), c.requests);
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
                    // Tried again twice, then given up.
                    FailureCase{"ServiceUnavailable", Path("/busy"), 3},
                    FailureCase{"RefusedConnection",
                                [](LoopbackServer&, const ScratchEnv&) {
                                    return "http://127.0.0.1:" + std::to_string(RefusingPort()) +
                                           "/game.bin";
                                },
                                0},
                    FailureCase{"UnresolvableHost",
                                Fixed("http://" + UnresolvableHost() + "/game.bin"), 0},
                    FailureCase{"EmptyUrl", Fixed(""), 0},
                    FailureCase{"RedirectToFileUrl", Path("/to-file"), 1},
                    FailureCase{"RedirectLoop", Path("/loop"), 11},
                    // Resumed three times, each bringing new bytes, then given up.
                    FailureCase{"BodyCutShortOfItsLength", Path("/cut"), 4},
                    FailureCase{"StalledMidBody", Path("/stall"), 4}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

}  // namespace
