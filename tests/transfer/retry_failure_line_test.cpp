// The one line a failed transfer writes to say why, and the silence of the others.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "tests/support/loopback_server.h"
#include "tests/transfer/range_server.h"
#include "tests/transfer/retry_fixture.h"
#include "tests/transfer/scripted_server.h"
#include "tests/transfer/worker_run.h"

namespace {

// --- saying why -------------------------------------------------------------------------------

TEST_F(RetryTest, FailedTransferSaysWhyInOneLineAndOthersSayNothing) {
    ScriptedServer server([](const RawRequest& r, RawConnection& c) {
        if (r.line.find("/missing") != std::string::npos) {
            Status(c, 404, "Not Found");
        } else if (r.number == 0) {
            Status(c, 503, "Service Unavailable");
        } else {
            Answer(r, c, kV1);
        }
    });
    const std::string refused = "http://127.0.0.1:" + std::to_string(RefusingPort()) + "/game.bin";
    struct Case {
        std::string url;
        LPARAM outcome;
        std::string line;  // empty: nothing at all; else the whole line, or its start ("...")
    };
    const std::string program = program_invocation_short_name;
    const Case cases[] = {
        {server.Url("/game.bin"), TRANSFER_COMPLETED, ""},  // after one retry
        {server.Url("/missing"), TRANSFER_FAILED,
         program + ": " + server.Url("/missing") +
             ": failed after 1 attempt: HTTP 404 Not Found\n"},
        // Tried again until the give-up: as many attempts as that took.
        {refused, TRANSFER_FAILED, program + ": " + refused + ": failed after ..."},
        // The line names the file, never a password.
        {"http://gamer:s3cret@127.0.0.1:" + std::to_string(server.Port()) + "/missing",
         TRANSFER_FAILED,
         program + ": " + server.Url("/missing") +
             ": failed after 1 attempt: HTTP 404 Not Found\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        log.notices.clear();
        StderrCapture errors(env.Path("stderr.txt"));
        EXPECT_EQ(Fetch(c.url), c.outcome);
        const std::string written = errors.End();
        if (c.line.size() > 3 && c.line.compare(c.line.size() - 3, 3, "...") == 0) {
            const std::string start = c.line.substr(0, c.line.size() - 3);
            EXPECT_EQ(written.rfind(start, 0), 0u) << written;
            // libcurl's own words follow.
            EXPECT_NE(written.find("onnect", start.size()), std::string::npos) << written;
            EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1) << written;
            EXPECT_EQ(written.back(), '\n');
        } else {
            EXPECT_EQ(written, c.line);
        }
    }
}

}  // namespace
