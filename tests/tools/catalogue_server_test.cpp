// The catalogue server binary, over 127.0.0.1: its two routes, the refusals, the throttle, the
// request log and its stop on a signal.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scratch.h"
#include "tests/support/server_process.h"

namespace fs = std::filesystem;

namespace {

// Bytes that differ at every offset, so a chunk sent twice or skipped shows.
std::string PatternBytes(std::size_t size) {
    // The sequence starts from a fixed seed, so each run gives the same bytes, and a shorter
    // pattern is a prefix of a longer one.
    std::string bytes(size, '\0');
    std::uint32_t x = 12345;
    for (char& c : bytes) {
        // Unsigned arithmetic wraps at 32 bits, which is well defined and keeps the sequence the
        // same everywhere.
        x = x * 1103515245u + 12345u;
        // The top byte is taken because the low bits of such a generator repeat quickly: the
        // lowest byte alone would come round again every 256 steps and hide a chunk displaced by a
        // multiple of 256.
        c = static_cast<char>(x >> 24);
    }
    return bytes;
}

// Builds a catalogue folder for each test but leaves the server stopped, so a test can first
// change files and choose options, then call StartServer, and only then Client, which needs the
// port. Members are destroyed in reverse order, so the server goes before the scratch environment
// whose folder it serves.
class CatalogueServerTest : public ::testing::Test {
  protected:
    // Besides the files to be served, the tree holds ones that must be refused. They really exist,
    // so a 404 for them shows a refusal and not just a missing file. Moon Garden.csv is left
    // without a signature on purpose, for the case where a list has none.
    void SetUp() override {
        root = scratch.Path("catalogue");
        MakeDirs(root + "/lists/sub");
        MakeDirs(root + "/files/extras");
        WriteFile(root + "/lists/default.csv", "default list\n");
        WriteFile(root + "/lists/Starfall.csv", "starfall list\n");
        WriteFile(root + "/lists/Moon Garden.csv", "moon garden list\n");
        WriteFile(root + "/lists/default.csv.minisig", "default signature\n");
        WriteFile(root + "/lists/Starfall.csv.minisig", "starfall signature\n");
        WriteFile(root + "/lists/sub/inner.csv.minisig", "inner signature\n");
        WriteFile(root + "/lists/.hidden.csv", "hidden list\n");
        WriteFile(root + "/lists/sub/inner.csv", "inner list\n");
        WriteFile(root + "/secret.csv", "secret\n");
        WriteFile(root + "/files/moongarden_setup.sh", "#!/bin/sh\necho moon\n");
        WriteFile(root + "/files/tide pool setup.sh", "#!/bin/sh\necho tide\n");
        WriteFile(root + "/files/extras/readme.txt", "extras\n");
        // A relative link target is resolved from the folder holding the link, so this one leads
        // from files/ to secret.csv in the root.
        fs::create_symlink("../secret.csv", root + "/files/outside-link");
    }

    // The root comes first and the test's own options follow it. ASSERT_TRUE requires a function
    // returning void, and on failure it leaves this helper, not the calling test.
    void StartServer(std::vector<std::string> extra = {}) {
        extra.insert(extra.begin(), {"--root", root});
        ASSERT_TRUE(server.Start(extra)) << server.Error();
    }

    // A client that sends each target exactly as given, escapes included.
    httplib::Client Client() {
        httplib::Client client("127.0.0.1", server.Port());
        client.set_url_encode(false);
        client.set_read_timeout(60, 0);
        return client;
    }

    ScratchEnv scratch;
    std::string root;
    CServerProcess server;
};

struct RouteCase {
    const char* target;
    int status;
    const char* body;  // expected body of a 200
};

// GoogleTest finds this by argument-dependent lookup and shows the target as the parameter, where
// it would otherwise print the raw bytes of the struct.
void PrintTo(const RouteCase& c, std::ostream* os) {
    *os << c.target;
}

// GoogleTest makes a new fixture object for each row, so every case gets its own tree and its own
// server.
class ListRouteTest : public CatalogueServerTest,
                      public ::testing::WithParamInterface<RouteCase> {};

TEST_P(ListRouteTest, AnswersTheNamedListElseTheDefault) {
    StartServer();
    httplib::Client client = Client();
    const RouteCase& c = GetParam();
    auto res = client.Get(c.target);
    // The result is false only when no response came back; a 404 is still a response and is judged
    // by the status check below.
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, c.status);
    if (c.status == 200) {
        EXPECT_EQ(res->body, c.body);
        EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(res->body.size()));
    }
}

// The rows fix how a name becomes a file: Starfall.exe is answered from lists/Starfall.csv, and a
// name without a list gets default.csv. A refused name must not fall back to the default:
// sub%2Finner.exe decodes to sub/inner.exe, whose list exists, yet the answer is 404. Signatures
// fall back only along with their list. Unknown.exe gets the default list and the default
// signature, but Moon Garden has a list of its own, which the default signature would not match,
// so it gets 404.
INSTANTIATE_TEST_SUITE_P(
    Lists, ListRouteTest,
    ::testing::Values(
        RouteCase{"/games_csv.asp?game=Starfall.exe", 200, "starfall list\n"},
        RouteCase{"/games_csv.asp?game=Moon%20Garden.exe", 200, "moon garden list\n"},
        RouteCase{"/games_csv.asp?game=Unknown.exe", 200, "default list\n"},
        RouteCase{"/games_csv.asp?game=", 200, "default list\n"},
        RouteCase{"/games_csv.asp", 200, "default list\n"},
        // Names that could reach outside lists/ are refused outright, even where
        // the file they point at exists.
        RouteCase{"/games_csv.asp?game=..%2Fsecret.exe", 404, ""},
        RouteCase{"/games_csv.asp?game=sub%2Finner.exe", 404, ""},
        RouteCase{"/games_csv.asp?game=sub%5Cinner.exe", 404, ""},
        RouteCase{"/games_csv.asp?game=.hidden.exe", 404, ""},
        RouteCase{"/games_csv.asp?game=Starfall%00.exe", 404, ""},
        RouteCase{"/games_csv.asp?game=%2Fetc%2Fpasswd.exe", 404, ""},
        // The absolute form a client sends to a proxy, for any host.
        RouteCase{"http://games.korvane.example/games_csv.asp?game=Starfall.exe", 200,
                  "starfall list\n"},
        RouteCase{"http://games.korvane.example/games_csv.asp?game=Moon%20Garden.exe", 200,
                  "moon garden list\n"},
        RouteCase{"https://127.0.0.1:9/games_csv.asp?game=Unknown.exe", 200, "default list\n"},
        RouteCase{"http://games.korvane.example/games_csv.asp?game=..%2Fsecret.exe", 404, ""},
        RouteCase{"http://games.korvane.example/sub/games_csv.asp", 404, ""},
        // The signature beside each list, by the same name rules; none for a list without one.
        RouteCase{"/games_csv.asp.minisig?game=Starfall.exe", 200, "starfall signature\n"},
        RouteCase{"/games_csv.asp.minisig?game=Moon%20Garden.exe", 404, ""},
        RouteCase{"/games_csv.asp.minisig?game=Unknown.exe", 200, "default signature\n"},
        RouteCase{"http://games.korvane.example/games_csv.asp.minisig?game=Starfall.exe", 200,
                  "starfall signature\n"},
        RouteCase{"/games_csv.asp.minisig?game=sub%2Finner.exe", 404, ""},
        RouteCase{"ftp://games.korvane.example/games_csv.asp", 404, ""}));

TEST_F(CatalogueServerTest, WithoutADefaultListOnlyNamedListsAreFound) {
    // With the fallback gone, an unknown name has nothing left to be answered with, while a named
    // list must not depend on the default being there.
    fs::remove(root + "/lists/default.csv");
    StartServer();
    httplib::Client client = Client();
    auto missing = client.Get("/games_csv.asp?game=Unknown.exe");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    auto named = client.Get("/games_csv.asp?game=Starfall.exe");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->status, 200);
    EXPECT_EQ(named->body, "starfall list\n");
}

TEST_F(CatalogueServerTest, ListsWrittenAfterTheStartAreServed) {
    // The server has to start without a lists folder and look the file up at each request. If it
    // read the lists at the start, or remembered the first 404, the second request would fail.
    fs::remove_all(root + "/lists");
    StartServer();
    httplib::Client client = Client();
    auto before = client.Get("/games_csv.asp?game=Any.exe");
    ASSERT_TRUE(before);
    EXPECT_EQ(before->status, 404);
    MakeDirs(root + "/lists");
    WriteFile(root + "/lists/default.csv", "late list\n");
    auto after = client.Get("/games_csv.asp?game=Any.exe");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200);
    EXPECT_EQ(after->body, "late list\n");
}

class FileRouteTest : public CatalogueServerTest,
                      public ::testing::WithParamInterface<RouteCase> {};

TEST_P(FileRouteTest, ServesOnlyFilesInsideTheFilesFolder) {
    StartServer();
    httplib::Client client = Client();
    const RouteCase& c = GetParam();
    auto res = client.Get(c.target);
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, c.status);
    if (c.status == 200) {
        EXPECT_EQ(res->body, c.body);
        EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(res->body.size()));
    } else {
        // The content of secret.csv is the word itself, so this catches a refusal that still
        // carries the file. It also means an error body may not repeat the target, since several
        // targets contain that word.
        EXPECT_EQ(res->body.find("secret"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, FileRouteTest,
    ::testing::Values(RouteCase{"/files/moongarden_setup.sh", 200, "#!/bin/sh\necho moon\n"},
                      RouteCase{"/files/tide%20pool%20setup.sh", 200, "#!/bin/sh\necho tide\n"},
                      RouteCase{"/files/extras/readme.txt", 200, "extras\n"},
                      RouteCase{"/files/missing.sh", 404, ""}, RouteCase{"/files/extras", 404, ""},
                      RouteCase{"/files/", 404, ""}, RouteCase{"/files/../secret.csv", 404, ""},
                      RouteCase{"/files/%2e%2e/secret.csv", 404, ""},
                      RouteCase{"/files/extras/../../secret.csv", 404, ""},
                      RouteCase{"/files/extras/%2E%2E%2F..%2Fsecret.csv", 404, ""},
                      RouteCase{"/files//etc/passwd", 404, ""},
                      RouteCase{"/files/outside-link", 404, ""},
                      RouteCase{"/files/moongarden_setup.sh%00.txt", 404, ""},
                      RouteCase{"/secret.csv", 404, ""}, RouteCase{"/lists/default.csv", 404, ""},
                      // The absolute form a client sends to a proxy, for any host.
                      RouteCase{"http://127.0.0.1:8080/files/moongarden_setup.sh", 200,
                                "#!/bin/sh\necho moon\n"},
                      RouteCase{"http://games.korvane.example/files/tide%20pool%20setup.sh", 200,
                                "#!/bin/sh\necho tide\n"},
                      RouteCase{"http://games.korvane.example/files/../secret.csv", 404, ""},
                      RouteCase{"http://games.korvane.example/files/outside-link", 404, ""},
                      RouteCase{"http://games.korvane.example/secret.csv", 404, ""},
                      RouteCase{"http://files/secret.csv", 404, ""}));

TEST_F(CatalogueServerTest, LargeBodyArrivesWholeAndInOrder) {
    // The odd 123 bytes make the size 3145851, no multiple of a usual buffer size, so the last
    // chunk is a partial one.
    const std::string bytes = PatternBytes(3 * 1024 * 1024 + 123);
    WriteFile(root + "/files/big.bin", bytes);
    StartServer();
    httplib::Client client = Client();
    auto res = client.Get("/files/big.bin");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(bytes.size()));
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both bodies, megabytes of binary,
    // on a failure.
    EXPECT_TRUE(res->body == bytes) << "body of " << res->body.size() << " bytes differs";
}

TEST_F(CatalogueServerTest, ThrottleHoldsEveryBodyToTheRate) {
    constexpr std::size_t kSize = 96 * 1024;
    constexpr long long kRate = 64 * 1024;  // so the body needs 1.5 s
    const std::string bytes = PatternBytes(kSize);
    WriteFile(root + "/files/slow.bin", bytes);
    // The list route is throttled too: Any.exe has no list of its own, so it gets this default of
    // 49152 bytes, which needs 0.75 s at the rate.
    WriteFile(root + "/lists/default.csv", bytes.substr(0, kSize / 2));
    StartServer({"--rate", std::to_string(kRate)});
    httplib::Client client = Client();
    for (const char* target : {"/files/slow.bin", "/games_csv.asp?game=Any.exe"}) {
        const auto start = std::chrono::steady_clock::now();
        auto res = client.Get(target);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_TRUE(res) << target;
        EXPECT_EQ(res->status, 200) << target;
        const double expected = static_cast<double>(res->body.size()) / kRate;
        // Only a lower bound is checked, since a busy machine may take longer but nothing should
        // make a throttled body quicker. The factor leaves room for a first burst: 1.2 s for the
        // file and 0.6 s for the list.
        EXPECT_GE(seconds, 0.8 * expected) << target;
        // Both bodies start at the beginning of the same pattern, so one comparison with a prefix
        // serves the two targets.
        EXPECT_EQ(res->body, bytes.substr(0, res->body.size())) << target;
    }
}

// One parsed line of the request log. The byte count starts at -1 so that a line ending before
// that field differs from one that logged 0 bytes.
struct LogLine {
    long long startMs = 0;
    long long endMs = 0;
    std::string method, target, agent;
    int status = 0;
    long long bytes = -1;
};

// start_ms end_ms METHOD target "agent" status bytes
std::vector<LogLine> ReadLog(const std::string& path) {
    std::vector<LogLine> lines;
    std::istringstream in(ReadFile(path));
    std::string text;
    while (std::getline(in, text)) {
        LogLine line;
        // The agent may contain spaces, so it cannot be read with >> like the other fields. The
        // line is cut at its first and last quote: 5 9 GET /a "Demo 1.0" 200 7 gives four fields
        // before, the agent Demo 1.0, and then 200 and 7.
        const std::size_t open = text.find('"');
        const std::size_t close = text.rfind('"');
        // With no quote the first search gives npos; with a single quote both searches find the
        // same one. Such a line is reported and left out of the result, so it also lowers the
        // count the callers check.
        if (open == std::string::npos || close == open) {
            ADD_FAILURE() << "no quoted agent in: " << text;
            continue;
        }
        std::istringstream head(text.substr(0, open));
        head >> line.startMs >> line.endMs >> line.method >> line.target;
        line.agent = text.substr(open + 1, close - open - 1);
        std::istringstream tail(text.substr(close + 1));
        tail >> line.status >> line.bytes;
        lines.push_back(line);
    }
    return lines;
}

// The log is written by another process, so a client may have its answer before the line can be
// read. On a timeout the lines found so far are returned, and the caller has to check how many
// there are.
std::vector<LogLine> WaitForLogLines(const std::string& path, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::vector<LogLine> lines;
    // The assignment in the condition reads the log at least once and leaves the latest reading in
    // lines when the loop ends.
    while ((lines = ReadLog(path)).size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return lines;
}

TEST_F(CatalogueServerTest, LogHasOneLinePerRequestWithTimesThatDoNotOverlap) {
    constexpr long long kRate = 100 * 1024;
    const std::string bytes = PatternBytes(50 * 1024);  // half a second at the rate
    WriteFile(root + "/files/game.bin", bytes);
    const std::string logPath = scratch.Path("server.log");
    StartServer({"--rate", std::to_string(kRate), "--log", logPath});

    // One kept-alive connection, as the program's transfers use: the requests follow each other.
    httplib::Client client = Client();
    client.set_keep_alive(true);
    ASSERT_TRUE(client.Get("/games_csv.asp?game=Starfall.exe", {{"User-Agent", "Plumwick"}}));
    ASSERT_TRUE(client.Get("/files/game.bin", {{"User-Agent", "Demo \"Agent\" 1.0"}}));
    // Only a response is required here; that it is a 404 is checked later through the log.
    ASSERT_TRUE(client.Get("/files/missing.bin", {{"User-Agent", "Plumwick"}}));

    const std::vector<LogLine> lines = WaitForLogLines(logPath, 3);
    ASSERT_EQ(lines.size(), 3u) << ReadFile(logPath);
    EXPECT_EQ(lines[0].method, "GET");
    EXPECT_EQ(lines[0].target, "/games_csv.asp?game=Starfall.exe");
    EXPECT_EQ(lines[0].agent, "Plumwick");
    EXPECT_EQ(lines[0].status, 200);
    EXPECT_EQ(lines[0].bytes, static_cast<long long>(std::string("starfall list\n").size()));

    EXPECT_EQ(lines[1].target, "/files/game.bin");
    EXPECT_EQ(lines[1].agent, "Demo ?Agent? 1.0");  // quotes may not end the field
    EXPECT_EQ(lines[1].status, 200);
    EXPECT_EQ(lines[1].bytes, static_cast<long long>(bytes.size()));
    // 51200 bytes at 102400 per second take 500 ms, and the factor 0.8 lowers the demand to 400
    // ms.
    EXPECT_GE(lines[1].endMs - lines[1].startMs, 0.8 * 1000.0 * bytes.size() / kRate);

    EXPECT_EQ(lines[2].target, "/files/missing.bin");
    EXPECT_EQ(lines[2].status, 404);

    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_LE(lines[i].startMs, lines[i].endMs) << "line " << i;
        if (i > 0) {
            // Equal times are allowed because two events can fall in the same millisecond. The
            // client sends a request only after the previous answer is complete, so an end time
            // stamped late would show here as an overlap.
            EXPECT_LE(lines[i - 1].endMs, lines[i].startMs) << "line " << i;
        }
    }
}

TEST_F(CatalogueServerTest, LogShowsACutOffBodyWithTheBytesThatWentOut) {
    // The whole body would take 4 s at the rate, so plenty is still unsent when the client hangs
    // up after about 1 s.
    const std::string bytes = PatternBytes(400 * 1024);
    WriteFile(root + "/files/game.bin", bytes);
    const std::string logPath = scratch.Path("server.log");
    StartServer({"--rate", std::to_string(100 * 1024), "--log", logPath});
    httplib::Client client = Client();
    std::size_t received = 0;
    auto res = client.Get("/files/game.bin", [&](const char*, std::size_t length) {
        received += length;
        // Returning false from the receiver makes the library cancel the transfer, which is why
        // the result below must be false.
        return received < 100 * 1024;  // hang up part-way
    });
    EXPECT_FALSE(res);
    const std::vector<LogLine> lines = WaitForLogLines(logPath, 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_GT(lines[0].bytes, 0);
    // The count is held between bounds, not compared with received, because bytes already handed
    // to the socket when the client leaves may count as sent without having arrived.
    EXPECT_LT(lines[0].bytes, static_cast<long long>(bytes.size()));
}

class StopSignalTest : public CatalogueServerTest, public ::testing::WithParamInterface<int> {};

TEST_P(StopSignalTest, StopsCleanlyEvenWhileABodyIsUnderWay) {
    WriteFile(root + "/files/slow.bin", PatternBytes(1024 * 1024));
    StartServer({"--rate", "10240"});  // the body would need 100 s
    // Atomic because the download thread sets it while the test thread polls it.
    std::atomic<bool> arriving{false};
    // The port is read here, on the test thread, and copied into the lambda, so the download
    // thread does not touch the server object while it is being stopped.
    std::thread download([port = server.Port(), &arriving] {
        httplib::Client client("127.0.0.1", port);
        client.Get("/files/slow.bin", [&arriving](const char*, std::size_t) {
            arriving = true;
            return true;
        });
    });
    // The stop comes while the body is on its way.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!arriving && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Copied before the stop, so that a first byte arriving during the shutdown cannot make the
    // check below pass.
    const bool stoppedWhileArriving = arriving;
    const int status = server.Stop(GetParam());
    // The join comes after the stop, since the end of the server is what cuts the download short;
    // the other way round it would wait for the whole body. It also comes before the ASSERT lines:
    // leaving the test with a joinable thread would call std::terminate.
    download.join();
    EXPECT_TRUE(stoppedWhileArriving) << "no byte of the body arrived before the stop";
    // Ruled out first, because -1 is not a wait status and the macros below would misread it.
    ASSERT_NE(status, -1) << "did not end";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // signals are spelled out here.
                             return info.param == SIGTERM ? "SIGTERM" : "SIGINT";
                         });

TEST_F(CatalogueServerTest, RefusesMalformedOptions) {
    // In order: a negative number, a word where a number belongs, a port above 65535, an unknown
    // option, and an option whose value is missing because it comes last.
    const std::vector<std::vector<std::string>> cases = {
        {"--rate", "-5"}, {"--rate", "fast"}, {"--port", "70000"}, {"--speed", "1"}, {"--rate"}};
    for (const std::vector<std::string>& arguments : cases) {
        CServerProcess bad;
        // The root is valid in each case, so the refusal must come from the option under test.
        std::vector<std::string> all = {"--root", root};
        all.insert(all.end(), arguments.begin(), arguments.end());
        EXPECT_FALSE(bad.Start(all)) << arguments[0];
        // SIGKILL tells the outcomes apart: a server that had accepted the option and kept running
        // would die by the signal, making WIFEXITED false, while one that refused has already
        // exited with its own non-zero code.
        const int status = bad.Stop(SIGKILL);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << arguments[0];
    }
    CServerProcess noRoot;
    EXPECT_FALSE(noRoot.Start({"--root", scratch.Path("no-such-folder")}));
}

}  // namespace
