// Write failures and the list request, each run in a child copy of this program, and the game name
// the list request asks for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "build_settings.h"
#include "catalogue/game_list.h"
#include "system/module.h"
#include "system/xattr.h"
#include "tests/support/loopback_server.h"
#include "tests/support/scratch.h"
#include "tests/transfer/worker_fixture.h"
#include "tests/transfer/worker_run.h"
#include "transfer/testthread.h"

// POSIX leaves this declaration to the program. RunHelper copies the environment from it.
extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A copy of this test program, run for its helper test alone (see WorkerHelper below).
struct HelperResult {
    // Exit code of the helper, or 128 plus the signal that ended it. It stays -1 when the helper
    // ran out of time and was killed.
    int status = -1;
    std::vector<Notice> notices;
    // Standard output and error together, shown when the helper fails.
    std::string output;
};

// Runs one transfer in a process of its own, because the environment, the file size limit and the
// ignored signal hold for a whole process and would disturb the other tests. Settings go in
// through environment variables, and notices come back through a log file that is read once the
// child has ended.
HelperResult RunHelper(const ScratchEnv& env, const std::string& program,
                       const std::vector<std::string>& settings, rlim_t fileSizeLimit = 0) {
    HelperResult result;
    const std::string logPath = env.Path("helper.log");
    const std::string outputPath = env.Path("helper.out");
    std::vector<std::string> entries = settings;
    entries.push_back("PLUMWICK_HELPER_LOG=" + logPath);
    for (char** entry = environ; *entry != nullptr; ++entry) {
        entries.emplace_back(*entry);  // later duplicates lose to the settings above
    }
    // Filled only when the list of entries is complete: adding another string could move the
    // earlier ones and leave these pointers dangling.
    std::vector<char*> envp;
    for (std::string& entry : entries) {
        envp.push_back(entry.data());
    }
    // execve finds the end of the list by this null pointer.
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=WorkerHelper.RunFromEnvironment";
    // argv needs writable characters, which the constant parameter can't give.
    std::string programCopy = program;
    char* argv[] = {programCopy.data(), filter.data(), nullptr};

    // Opened before the fork so that the child inherits it. This descriptor closes on exec, but
    // its copies on 1 and 2 stay open.
    int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_t child = fork();
    if (child == 0) {
        if (fileSizeLimit != 0) {
            // Both the limit and the ignored signal survive execve, so they apply to the helper's
            // transfer.
            rlimit limit{fileSizeLimit, fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
            signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
        }
        dup2(output, 1);
        dup2(output, 2);
        execve(argv[0], argv, envp.data());
        // Reached only if execve fails. _exit skips the exit handlers and buffered output that the
        // child copied from the parent.
        _exit(127);
    }
    close(output);
    // Polls every 10 ms instead of blocking, so that a helper that hangs can be ended.
    for (int waited = 0;; waited += 10) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            // An exit code of 0 gives 0; an end by signal 9 gives 128 + 9 = 137.
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (waited > 120000) {
            kill(child, SIGKILL);
            // Collects the killed child so that it doesn't stay behind as a zombie.
            waitpid(child, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    std::ifstream log(logPath);
    unsigned message = 0;
    long long wParam = 0;
    long long lParam = 0;
    // Reads the three numbers in the order the helper writes them. A log that was never written
    // gives no notices.
    while (log >> message >> wParam >> lParam) {
        result.notices.push_back(
            {message, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam)});
    }
    result.output = ReadFile(outputPath);
    return result;
}

std::string SelfPath() {
    return ThisProgramPath();
}

// --- write failures and the list request, in a child process ----------------------------

struct WriteFailureCase {
    const char* name;
    std::size_t bodySize;
    rlim_t fileSizeLimit;  // 0: none
    LPARAM outcome;
};

void PrintTo(const WriteFailureCase& c, std::ostream* out) {
    *out << c.name;
}

class WriteFailureTest : public WorkerTest, public testing::WithParamInterface<WriteFailureCase> {};

TEST_P(WriteFailureTest, FullFileSystemFailsAndRemovesTheTarget) {
    const WriteFailureCase& c = GetParam();
    const std::string body = PatternBody(c.bodySize);
    // The handler keeps its own copy of the body, as it runs on the server's side while the test
    // waits for the child.
    server.server.Get("/file", [body](const httplib::Request&, httplib::Response& response) {
        response.set_content(body, "application/octet-stream");
    });
    // The size is passed in whole KB: 1 << 20 bytes give 1024, and 5000 bytes give 4.
    HelperResult run =
        RunHelper(env, SelfPath(),
                  {"PLUMWICK_HELPER_INDEX=" + std::to_string(kRecord),
                   "PLUMWICK_HELPER_URL=" + server.Url("/file"), "PLUMWICK_HELPER_FILE=game.bin",
                   "PLUMWICK_HELPER_SIZE_KB=" + std::to_string(c.bodySize / 1024)},
                  c.fileSizeLimit);
    // Checked first, because the notices mean nothing unless the helper ran to its end.
    ASSERT_EQ(run.status, 0) << run.output;
    // Handed to the fixture's log so that its Outcome can judge the child's notices like those of
    // a transfer made here.
    log.notices = run.notices;
    EXPECT_EQ(log.Outcome(kRecord), c.outcome);
    if (c.outcome == TRANSFER_COMPLETED) {
        EXPECT_EQ(ReadFile(Target("game.bin")), body);
    } else {
        EXPECT_FALSE(FileExists(Target("game.bin")));
    }
    EXPECT_FALSE(FileExists(Part("game.bin")));
}

// The second row writes 1048576 bytes against a limit of 100000. The last one's 5000 bytes exceed
// its limit of 1000, but nothing reaches the file until the buffer is flushed.
INSTANTIATE_TEST_SUITE_P(
    Limits, WriteFailureTest,
    testing::Values(
        WriteFailureCase{"NoLimitCompletes", 1 << 20, 0, TRANSFER_COMPLETED},
        // The limit cuts a buffered write short part-way through the body...
        WriteFailureCase{"FailsPartWay", 1 << 20, 100000, TRANSFER_FAILED},
        // ...or, for a body smaller than the write buffer, only when the target is closed.
        WriteFailureCase{"FailsAtClose", 5000, 1000, TRANSFER_FAILED}),
    [](const testing::TestParamInfo<WriteFailureCase>& info) { return info.param.name; });

struct ListCase {
    // The helper is copied to this name, since the request is derived from the name of the running
    // program.
    const char* programName;  // empty: this test program itself
    const char* agent;
    // The game name as it appears in the URL, percent-encoded and without the .exe that the test
    // adds.
    const char* query;
};

// The quotes keep the row with the empty name visible.
void PrintTo(const ListCase& c, std::ostream* out) {
    *out << '"' << c.programName << '"';
}

class ListRequestTest : public WorkerTest, public testing::WithParamInterface<ListCase> {};

// The list server's host is compiled in, so the loopback server takes the request as the proxy
// named by the environment.
TEST_P(ListRequestTest, AsksTheListServerForTheProgramsGame) {
    const ListCase& c = GetParam();
    const std::string list = "Starfall,http://example.test/s.exe,10,s.exe,Starfall\n";
    // Matches everything, because a request sent through a proxy carries a full URL and not just a
    // path.
    server.server.Get(".*", [list](const httplib::Request&, httplib::Response& response) {
        response.set_content(list, "text/csv");
    });
    std::string program = SelfPath();
    std::string agent = c.agent;
    if (*c.programName != '\0') {
        program = env.Path(c.programName);
        fs::copy_file(SelfPath(), program);
    } else {
        // The child runs this same executable, so the name of this process is the one to expect.
        agent = program_invocation_short_name;
    }
    // Index -1 selects the list request, which needs no record. The proxy settings go ahead of the
    // inherited environment and so win over it.
    HelperResult run = RunHelper(
        env, program,
        {"PLUMWICK_HELPER_INDEX=-1", "http_proxy=http://127.0.0.1:" + std::to_string(server.Port()),
         "no_proxy=", "NO_PROXY="});
    ASSERT_EQ(run.status, 0) << run.output;
    log.notices = run.notices;
    EXPECT_EQ(log.Outcome(LIST_INDEX), TRANSFER_COMPLETED);
    EXPECT_EQ(ReadFile(Target("Plumwick.csv")), list);
    EXPECT_FALSE(FileExists(Part("Plumwick.csv")));
    EXPECT_EQ(GetOriginUrl(Target("Plumwick.csv").c_str()), "") << "only installers are marked";

    auto seen = server.Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    // The full URL shows which host was asked for. "Starfall Gold 1.5" is cut at its dot and
    // encoded, so the query ends in Starfall%20Gold%201.exe.
    EXPECT_EQ(seen[0].target, std::string("http://" LIST_SERVER_HOST "/games_csv.asp?game=") +
                                  (*c.query != '\0' ? c.query : program_invocation_short_name) +
                                  ".exe");
    // The agent is sent unencoded and is cut differently from the game name: "(2)" stays in the
    // agent but is missing from the query.
    EXPECT_EQ(seen[0].Header("User-Agent"), agent);
    EXPECT_EQ(seen[0].Header("Cache-Control"), "no-cache");
    EXPECT_EQ(seen[0].Header("Pragma"), "no-cache");
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ListRequestTest,
    testing::Values(ListCase{"", "", ""},
                    ListCase{"Starfall Gold 1.5", "Starfall Gold 1", "Starfall%20Gold%201"},
                    ListCase{"Zo\xcc\x88rk & Co~ (2)", "Zo\xcc\x88rk & Co~ (2)",
                             "Zo%CC%88rk%20%26%20Co~%20"}),
    [](const testing::TestParamInfo<ListCase>& info) {
        // Numbered, because program names with spaces and signs are not valid in a test name.
        return "Program" + std::to_string(info.index);
    });

// Run only as a child by the tests above: one transfer as the environment describes, its notices
// written to a log.
TEST(WorkerHelper, RunFromEnvironment) {
    // This variable is the switch: in an ordinary run it is absent and the test is skipped.
    const char* logPath = std::getenv("PLUMWICK_HELPER_LOG");
    if (logPath == nullptr) {
        GTEST_SKIP() << "runs only as a child of the other tests";
    }
    int index = std::atoi(std::getenv("PLUMWICK_HELPER_INDEX"));
    if (index != LIST_INDEX) {
        SetRecord(index, std::getenv("PLUMWICK_HELPER_URL"), std::getenv("PLUMWICK_HELPER_FILE"),
                  std::atoi(std::getenv("PLUMWICK_HELPER_SIZE_KB")));
    }
    NoticeLog log;
    // A failure here makes the child exit with a code other than 0 and write no log, which the
    // parent reports with the child's output.
    ASSERT_TRUE(RunWorker(log, index));
    std::ostringstream lines;
    for (const Notice& notice : log.notices) {
        // Goes through the signed type so that an index of -1 is written as -1, which the parent
        // can read back as a signed number.
        lines << notice.message << ' '
              << static_cast<long long>(static_cast<std::intptr_t>(notice.wParam)) << ' '
              << static_cast<long long>(notice.lParam) << '\n';
    }
    WriteFile(logPath, lines.str());
}

// --- the game name --------------------------------------------------------------------------

TEST(DeriveGameName, CutsTheFileNameBeforeItsFirstBracketParenthesisOrDot) {
    struct Case {
        const char* path;
        const char* name;
    };
    // The earliest of the three characters decides: "Star(fall[1].exe" is cut at the parenthesis,
    // before the bracket and the dot. A dot in a directory's name doesn't count, and a name that
    // starts with one leaves nothing.
    const Case cases[] = {
        {"/opt/games/Starfall.exe", "Starfall"},
        {"/opt/games/Starfall[1].exe", "Starfall"},
        {"/opt/games/Starfall(2).exe", "Starfall"},
        {"/opt/games/Starfall Gold 1.5.exe", "Starfall Gold 1"},
        {"/opt/games/Starfall", "Starfall"},
        {"/opt/games/Star(fall[1].exe", "Star"},
        {"/opt/my.games/Starfall", "Starfall"},  // only the file name is cut
        {"/opt/games/.hidden", ""},
        {"/opt/games/", ""},
        {"Starfall Gold 1.5.exe", "Starfall Gold 1.5.exe"},  // no '/': the whole path
        {"", ""},
    };
    for (const Case& c : cases) {
        // The path is added to the message because the expected names repeat between rows.
        EXPECT_EQ(DeriveGameName(c.path), c.name) << c.path;
    }
}

}  // namespace
