// The transfer worker against real loopback servers and real files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/game_list.h"
#include "platform/files.h"
#include "platform/inet.h"
#include "platform/thread.h"
#include "tests/support/loopback_server.h"
#include "tests/support/scratch.h"
#include "transfer/stop_flag.h"
#include "transfer/testthread.h"
#include "transfer/transfer_job.h"
#include "transfer/transfer_notices.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int kRecord = 3;

// The done notice's lParam as the window receives it.
constexpr LPARAM TRANSFER_COMPLETED = static_cast<LPARAM>(TransferOutcome::Completed);
constexpr LPARAM TRANSFER_FAILED = static_cast<LPARAM>(TransferOutcome::Failed);

struct Notice {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// The main window's side: records every notice a worker posts.
class NoticeLog {
  public:
    NoticeLog()
        : m_window([this](UINT message, WPARAM wParam, LPARAM lParam) {
              notices.push_back({message, wParam, lParam});
              if (message == WM_TRANSFER_PROGRESS && onProgress) {
                  onProgress(static_cast<int>(wParam));
              }
              return LRESULT{0};
          }) {}

    HWND Hwnd() const { return m_window.GetSafeHwnd(); }

    std::vector<int> Percents() const {
        std::vector<int> percents;
        for (const Notice& notice : notices) {
            if (notice.message == WM_TRANSFER_PROGRESS) {
                percents.push_back(static_cast<int>(static_cast<std::intptr_t>(notice.wParam)));
            }
        }
        return percents;
    }

    // Every run ends with exactly one done notice for its index, after all progress; gives its
    // outcome, or -1 when the run broke that rule.
    LPARAM Outcome(int index) const {
        int done = 0;
        for (const Notice& notice : notices) {
            EXPECT_TRUE(notice.message == WM_TRANSFER_DONE ||
                        (notice.message == WM_TRANSFER_PROGRESS && notice.lParam == 100))
                << std::hex << notice.message;
            done += notice.message == WM_TRANSFER_DONE ? 1 : 0;
        }
        EXPECT_EQ(done, 1);
        if (done != 1 || notices.back().message != WM_TRANSFER_DONE) {
            ADD_FAILURE() << "the done notice is not the last one";
            return -1;
        }
        EXPECT_EQ(static_cast<int>(static_cast<std::intptr_t>(notices.back().wParam)), index);
        return notices.back().lParam;
    }

    std::vector<Notice> notices;
    std::function<void(int)> onProgress;

  private:
    CNoticeWindow m_window;
};

// Starts a worker as the coordinator does, with the job for the list or for the record, and
// handles notices until its thread has ended.
bool RunWorker(NoticeLog& log, int index, int timeoutMs = 60000) {
    auto* worker =
        new testthread(log.Hwnd(), index == LIST_INDEX ? ListTransferJob()
                                                       : InstallerTransferJob(g_gameList[index]));
    if (!worker->CreateThread(0, 0, nullptr)) {
        delete worker;
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    while (CWinThread::RunningThreads() > 0) {
        QCoreApplication::processEvents();
        if (timer.elapsed() > timeoutMs) {
            ADD_FAILURE() << "the worker did not end";
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    QCoreApplication::processEvents();  // whatever it posted last
    return true;
}

void SetRecord(int index, const std::string& url, const std::string& file, int sizeKb) {
    GameRecord& record = g_gameList[index];
    std::snprintf(record.url, sizeof record.url, "%s", url.c_str());
    std::snprintf(record.installerFile, sizeof record.installerFile, "%s", file.c_str());
    record.sizeKb = sizeKb;
    record.state = Downloading;
}

// A copy of this test program, run for its helper test alone (see WorkerHelper below).
struct HelperResult {
    int status = -1;
    std::vector<Notice> notices;
    std::string output;
};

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
    std::vector<char*> envp;
    for (std::string& entry : entries) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=WorkerHelper.RunFromEnvironment";
    std::string programCopy = program;
    char* argv[] = {programCopy.data(), filter.data(), nullptr};

    int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_t child = fork();
    if (child == 0) {
        if (fileSizeLimit != 0) {
            rlimit limit{fileSizeLimit, fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
            signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
        }
        dup2(output, 1);
        dup2(output, 2);
        execve(argv[0], argv, envp.data());
        _exit(127);
    }
    close(output);
    for (int waited = 0;; waited += 10) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (waited > 120000) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    std::ifstream log(logPath);
    unsigned message = 0;
    long long wParam = 0;
    long long lParam = 0;
    while (log >> message >> wParam >> lParam) {
        result.notices.push_back(
            {message, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam)});
    }
    result.output = ReadFile(outputPath);
    return result;
}

std::string SelfPath() {
    return fs::read_symlink("/proc/self/exe").string();
}

// A host name the resolver refuses without asking anyone: its first label is longer than the 63
// bytes DNS allows, so no query leaves the machine.
std::string UnresolvableHost() {
    return std::string(64, 'a') + ".invalid";
}

class WorkerTest : public testing::Test {
  protected:
    void SetUp() override {
        g_stopRequested = false;
        g_gameList = CGameList();
    }
    void TearDown() override {
        g_stopRequested = false;
        SetInternetTimeoutsForTesting(30 * 1000, 60 * 1000);
    }

    std::string Target(const std::string& file) const { return env.TempDir() + file; }

    // Installer `file` of record kRecord from `url`, with the given size.
    LPARAM RunInstaller(const std::string& url, const std::string& file = "game.bin",
                        int sizeKb = 1) {
        SetRecord(kRecord, url, file, sizeKb);
        if (!RunWorker(log, kRecord)) {
            return -1;
        }
        return log.Outcome(kRecord);
    }

    ScratchEnv env;
    LoopbackServer server;
    NoticeLog log;
};

// --- progress -------------------------------------------------------------------------------

struct ProgressCase {
    const char* name;
    int sizeKb;
    std::size_t bodySize;
    bool announcesLength;
    std::vector<int> percents;
};

void PrintTo(const ProgressCase& c, std::ostream* out) {
    *out << c.name;
}

class ProgressTest : public WorkerTest, public testing::WithParamInterface<ProgressCase> {};

TEST_P(ProgressTest, PercentsFollowTheSinglePrecisionFigure) {
    const ProgressCase& c = GetParam();
    const std::string body = PatternBody(c.bodySize);
    server.server.Get("/file", [body, announces = c.announcesLength](const httplib::Request&,
                                                                     httplib::Response& response) {
        if (announces) {
            response.set_content(body, "application/octet-stream");
            return;
        }
        response.set_chunked_content_provider("application/octet-stream",
                                              [&](size_t, httplib::DataSink& sink) {
                                                  sink.write(body.data(), body.size());
                                                  sink.done();
                                                  return true;
                                              });
    });

    EXPECT_EQ(RunInstaller(server.Url("/file"), "game.bin", c.sizeKb), TRANSFER_COMPLETED);
    EXPECT_EQ(log.Percents(), c.percents);
    ASSERT_TRUE(FileExists(Target("game.bin")));
    EXPECT_EQ(ReadFile(Target("game.bin")), body);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ProgressTest,
    testing::Values(
        // The exact products at 1,536 and 3,072 bytes lie just below 50 and 100.
        ProgressCase{"ThreeKb", 3, 3072, true, {16, 33, 49, 66, 83, 99}},
        ProgressCase{"OneKbInTwoChunks", 1, 1024, true, {50, 100}},
        ProgressCase{"LongerBodyGoesPast100", 1, 2048, true, {50, 100, 150, 200}},
        ProgressCase{"ShorterBodyEndsBelow100", 4, 3000, true, {12, 25, 37, 50, 62, 73}},
        ProgressCase{"EmptyBodyEmptyFileNoProgress", 1, 0, true, {}},
        // A chunk that leaves the percent unchanged posts nothing.
        ProgressCase{"UnchangedPercentPostsNothing", 100, 2048, true, {0, 1, 2}},
        ProgressCase{"ZeroSizeTakesContentLength", 0, 1024, true, {50, 100}},
        ProgressCase{"NegativeSizeTakesContentLength", -4, 1536, true, {33, 66, 99}},
        ProgressCase{"SizeBeyond32BitsTakesContentLength", 2097152, 2048, true, {25, 50, 75, 100}},
        ProgressCase{"NoUsableSizeAndNoLengthPostsNothing", 0, 1024, false, {}}),
    [](const testing::TestParamInfo<ProgressCase>& info) { return info.param.name; });

// --- failures -------------------------------------------------------------------------------

struct FailureCase {
    const char* name;
    std::function<std::string(LoopbackServer&, const ScratchEnv&)> url;
    bool targetOpened;  // the failure came after the target had been created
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
            response.set_content_provider(4096, "application/octet-stream",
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

TEST_P(FailureTest, FailsOnceAndLeavesNoNewTarget) {
    const FailureCase& c = GetParam();
    const std::string target = Target("game.bin");
    WriteFile(target, "old content");

    EXPECT_EQ(RunInstaller(c.url(server, env), "game.bin", 4), TRANSFER_FAILED);
    if (c.targetOpened) {
        EXPECT_FALSE(FileExists(target)) << "the partial file was removed";
    } else {
        EXPECT_EQ(ReadFile(target), "old content") << "a URL that did not open touches nothing";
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
    testing::Values(FailureCase{"NotFound", Path("/missing"), false},
                    FailureCase{"ServiceUnavailable", Path("/busy"), false},
                    FailureCase{"RefusedConnection",
                                [](LoopbackServer&, const ScratchEnv&) {
                                    return "http://127.0.0.1:" + std::to_string(RefusingPort()) +
                                           "/game.bin";
                                },
                                false},
                    FailureCase{"UnresolvableHost",
                                Fixed("http://" + UnresolvableHost() + "/game.bin"), false},
                    FailureCase{"EmptyUrl", Fixed(""), false},
                    FailureCase{"RedirectToFileUrl", Path("/to-file"), false},
                    FailureCase{"RedirectLoop", Path("/loop"), false},
                    FailureCase{"BodyCutShortOfItsLength", Path("/cut"), true},
                    FailureCase{"StalledMidBody", Path("/stall"), true}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(WorkerTest, SymlinkAtTheTargetIsNotFollowed) {
    server.server.Get("/file", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("installer", "application/octet-stream");
    });
    const std::string elsewhere = env.Path("elsewhere.txt");
    WriteFile(elsewhere, "keep me");
    fs::create_symlink(elsewhere, Target("game.bin"));

    EXPECT_EQ(RunInstaller(server.Url("/file")), TRANSFER_FAILED);
    EXPECT_EQ(ReadFile(elsewhere), "keep me");
    EXPECT_TRUE(fs::is_symlink(Target("game.bin")));
}

TEST_F(WorkerTest, NoTemporaryDirectoryOrTooLongAPathFailsWithoutARequest) {
    SetRecord(kRecord, server.Url("/file"), "game.bin", 1);
    // A relative TMPDIR gives no temporary directory at all.
    setenv("TMPDIR", "relative/tmp", 1);
    ASSERT_TRUE(RunWorker(log, kRecord));
    EXPECT_EQ(log.Outcome(kRecord), TRANSFER_FAILED);

    // A temporary directory so deep that it leaves no room for the longest file name.
    std::string deep = env.Path("deep");
    const std::size_t suffix =
        std::string("/Plumwick-").size() + std::to_string(geteuid()).size() + 1;
    const std::size_t depth = kMaxPrivatePathLength - kMaxPrivateNameLength + 10;
    while (deep.size() + suffix < depth) {
        deep +=
            "/" + std::string(std::min<std::size_t>(100, depth - deep.size() - suffix - 1), 'd');
    }
    MakeDirs(deep);
    setenv("TMPDIR", deep.c_str(), 1);
    char probe[kMaxPrivatePathLength + 1];
    ASSERT_NE(GetTempPathA(sizeof probe, probe), 0u) << "the directory itself still fits";
    log.notices.clear();
    SetRecord(kRecord, server.Url("/file"), std::string(20, 'g') + ".bin", 1);
    ASSERT_TRUE(RunWorker(log, kRecord));
    EXPECT_EQ(log.Outcome(kRecord), TRANSFER_FAILED);
    EXPECT_TRUE(fs::is_empty(probe));

    EXPECT_TRUE(server.Seen().empty());
}

TEST_F(WorkerTest, ServiceUnavailableFailsAndTheNextTransferCompletes) {
    auto calls = std::make_shared<std::atomic<int>>(0);
    server.server.Get("/flaky", [calls](const httplib::Request&, httplib::Response& response) {
        if ((*calls)++ == 0) {
            response.status = 503;
            response.set_content("busy", "text/plain");
        } else {
            response.set_content("installer", "application/octet-stream");
        }
    });
    EXPECT_EQ(RunInstaller(server.Url("/flaky")), TRANSFER_FAILED);
    EXPECT_FALSE(FileExists(Target("game.bin")));
    EXPECT_EQ(calls->load(), 1) << "one worker, one request";

    // The program's own retry is the next transfer of the same record.
    log.notices.clear();
    EXPECT_EQ(RunInstaller(server.Url("/flaky")), TRANSFER_COMPLETED);
    EXPECT_EQ(ReadFile(Target("game.bin")), "installer");
}

TEST_F(WorkerTest, RedirectedInstallerArrivesMarkedWithItsSourceUrl) {
    server.server.Get("/old", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("/new", 301);
    });
    server.server.Get("/new", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("installer", "application/octet-stream");
    });
    const std::string url = server.Url("/old");
    EXPECT_EQ(RunInstaller(url), TRANSFER_COMPLETED);
    EXPECT_EQ(ReadFile(Target("game.bin")), "installer");

    const std::string probe = env.Path("probe");
    WriteFile(probe, "");
    SetOriginUrl(probe.c_str(), "x");
    if (GetOriginUrl(probe.c_str()) != "x") {
        GTEST_SKIP() << "this filesystem keeps no extended attributes";
    }
    EXPECT_EQ(GetOriginUrl(Target("game.bin").c_str()), url);
}

// --- stop -----------------------------------------------------------------------------------

TEST_F(WorkerTest, StopEndsAfterTheChunkInHand) {
    const std::string body = PatternBody(10 * 512);
    server.server.Get("/file", [body](const httplib::Request&, httplib::Response& response) {
        response.set_content(body, "application/octet-stream");
    });
    g_stopRequested = true;  // seen after the first chunk has been written

    EXPECT_EQ(RunInstaller(server.Url("/file"), "game.bin", 5), TRANSFER_FAILED);
    EXPECT_EQ(log.Percents(), std::vector<int>({10}));
    EXPECT_FALSE(FileExists(Target("game.bin")));
}

TEST_F(WorkerTest, StopWhileDataFlowsRemovesThePartialTarget) {
    const std::string body = PatternBody(10 * 512);
    server.server.Get("/file", [this, body](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(body.size(), "application/octet-stream",
                                      [this, &body](size_t, size_t, httplib::DataSink& sink) {
                                          sink.write(body.data(), 1024);
                                          server.WaitForRelease();
                                          sink.write(body.data() + 1024, body.size() - 1024);
                                          return true;
                                      });
    });
    log.onProgress = [&](int percent) {
        if (percent == 20) {
            g_stopRequested = true;
            server.Release();
        }
    };

    EXPECT_EQ(RunInstaller(server.Url("/file"), "game.bin", 5), TRANSFER_FAILED);
    // The stop lands while the second chunk is written or while the third is awaited; either
    // way at most that one further chunk is taken, although the whole rest is on its way.
    std::vector<int> percents = log.Percents();
    EXPECT_TRUE(percents == std::vector<int>({10, 20}) ||
                percents == std::vector<int>({10, 20, 30}))
        << testing::PrintToString(percents);
    EXPECT_FALSE(FileExists(Target("game.bin")));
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
    server.server.Get("/file", [body](const httplib::Request&, httplib::Response& response) {
        response.set_content(body, "application/octet-stream");
    });
    HelperResult run =
        RunHelper(env, SelfPath(),
                  {"PLUMWICK_HELPER_INDEX=" + std::to_string(kRecord),
                   "PLUMWICK_HELPER_URL=" + server.Url("/file"), "PLUMWICK_HELPER_FILE=game.bin",
                   "PLUMWICK_HELPER_SIZE_KB=" + std::to_string(c.bodySize / 1024)},
                  c.fileSizeLimit);
    ASSERT_EQ(run.status, 0) << run.output;
    log.notices = run.notices;
    EXPECT_EQ(log.Outcome(kRecord), c.outcome);
    if (c.outcome == TRANSFER_COMPLETED) {
        EXPECT_EQ(ReadFile(Target("game.bin")), body);
    } else {
        EXPECT_FALSE(FileExists(Target("game.bin")));
    }
}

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
    const char* programName;  // empty: this test program itself
    const char* agent;
    const char* query;
};

void PrintTo(const ListCase& c, std::ostream* out) {
    *out << '"' << c.programName << '"';
}

class ListRequestTest : public WorkerTest, public testing::WithParamInterface<ListCase> {};

// The list server's host is compiled in, so the loopback server takes the request as the proxy
// named by the environment.
TEST_P(ListRequestTest, AsksTheListServerForTheProgramsGame) {
    const ListCase& c = GetParam();
    const std::string list = "Starfall,http://example.test/s.exe,10,s.exe,Starfall\n";
    server.server.Get(".*", [list](const httplib::Request&, httplib::Response& response) {
        response.set_content(list, "text/csv");
    });
    std::string program = SelfPath();
    std::string agent = c.agent;
    if (*c.programName != '\0') {
        program = env.Path(c.programName);
        fs::copy_file(SelfPath(), program);
    } else {
        agent = program_invocation_short_name;
    }
    HelperResult run = RunHelper(
        env, program,
        {"PLUMWICK_HELPER_INDEX=-1", "http_proxy=http://127.0.0.1:" + std::to_string(server.Port()),
         "no_proxy=", "NO_PROXY="});
    ASSERT_EQ(run.status, 0) << run.output;
    log.notices = run.notices;
    EXPECT_EQ(log.Outcome(LIST_INDEX), TRANSFER_COMPLETED);
    EXPECT_EQ(ReadFile(Target("Plumwick.csv")), list);
    EXPECT_EQ(GetOriginUrl(Target("Plumwick.csv").c_str()), "") << "only installers are marked";

    auto seen = server.Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, std::string("http://" LIST_SERVER_HOST "/games_csv.asp?game=") +
                                  (*c.query != '\0' ? c.query : program_invocation_short_name) +
                                  ".exe");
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
        return "Program" + std::to_string(info.index);
    });

// Run only as a child by the tests above: one transfer as the environment describes, its notices
// written to a log.
TEST(WorkerHelper, RunFromEnvironment) {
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
    ASSERT_TRUE(RunWorker(log, index));
    std::ostringstream lines;
    for (const Notice& notice : log.notices) {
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
        EXPECT_EQ(DeriveGameName(c.path), c.name) << c.path;
    }
}

TEST(Registration, CreatedByNameWithAutoDelete) {
    const CRuntimeClass* runtimeClass = CRuntimeClass::FromName("testthread");
    ASSERT_NE(runtimeClass, nullptr);
    std::unique_ptr<CObject> object(runtimeClass->CreateObject());
    auto* worker = dynamic_cast<testthread*>(object.get());
    ASSERT_NE(worker, nullptr);
    EXPECT_EQ(worker->GetRuntimeClass(), runtimeClass);
    EXPECT_EQ(worker->m_bAutoDelete, TRUE);
    EXPECT_EQ(worker->InitInstance(), TRUE);
}

}  // namespace
