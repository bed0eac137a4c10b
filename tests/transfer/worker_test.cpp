// The transfer worker against real loopback servers and real files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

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
#include "catalogue/stored_files.h"
#include "system/inet.h"
#include "system/private_dir.h"
#include "system/thread.h"
#include "system/xattr.h"
#include "tests/support/loopback_server.h"
#include "tests/support/pump.h"
#include "tests/support/scratch.h"
#include "tests/transfer/scripted_server.h"
#include "tests/transfer/worker_run.h"
#include "transfer/retry_policy.h"
#include "transfer/stop_flag.h"
#include "transfer/testthread.h"
#include "transfer/transfer_job.h"
#include "transfer/transfer_notices.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int kRecord = 3;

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
        SetRetryDelaysForTesting(20, 40);
    }
    void TearDown() override {
        g_stopRequested = false;
        SetInternetTimeoutsForTesting(30 * 1000, 60 * 1000);
        SetRetryDelaysForTesting(1000, 3000);
    }

    std::string Target(const std::string& file) const { return env.TempDir() + file; }
    std::string Part(const std::string& file) const { return Target(file) + ".part"; }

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

// --- answers that are no installer, and encoded ones ---------------------------------------

// `body` compressed as zlib ("deflate") or gzip wraps it.
std::string Compressed(const std::string& body, bool gzip) {
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, gzip ? 15 + 16 : 15, 8,
                 Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, body.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    stream.avail_in = static_cast<uInt>(body.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

struct AnswerCase {
    const char* name;
    int status;
    std::string reason;
    std::vector<std::string> headers;  // Content-Length is added when none is given
    std::string body;
    LPARAM outcome;
    std::string stored;  // what a completed transfer keeps
};

void PrintTo(const AnswerCase& c, std::ostream* out) {
    *out << c.name;
}

class AnswerTest : public WorkerTest, public testing::WithParamInterface<AnswerCase> {};

TEST_P(AnswerTest, OnlyTheResourceItselfIsStored) {
    const AnswerCase& c = GetParam();
    ScriptedServer raw([&c](const RawRequest&, RawConnection& connection) {
        std::vector<std::string> headers = c.headers;
        bool hasLength = false;
        for (const std::string& header : headers) {
            hasLength = hasLength || header.rfind("Content-Length:", 0) == 0;
        }
        if (!hasLength) {
            headers.push_back("Content-Length: " + std::to_string(c.body.size()));
        }
        connection.Send(Head(c.status, c.reason, headers) + c.body);
    });
    WriteFile(Target("game.bin"), "old content");

    // No usable size: the figure could come only from the answer's length.
    EXPECT_EQ(RunInstaller(raw.Url("/game.bin"), "game.bin", 0), c.outcome);
    EXPECT_EQ(raw.RequestCount(), 1u) << "an answer that will not change is not asked again";
    EXPECT_EQ(ReadFile(Target("game.bin")),
              c.outcome == TRANSFER_COMPLETED ? c.stored : std::string("old content"));
    EXPECT_FALSE(FileExists(Part("game.bin")));
    if (c.outcome == TRANSFER_COMPLETED) {
        const bool encoded = c.stored != c.body;
        // An encoding's length is not the file's, so it moves no figure.
        EXPECT_EQ(log.Percents().empty(), encoded) << testing::PrintToString(log.Percents());
    }
    const auto seen = raw.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].Header("accept-encoding").find("gzip"), std::string::npos)
        << "the request offers the encodings that can be decoded";
}

const std::string kInstaller = PatternBody(3000);

INSTANTIATE_TEST_SUITE_P(
    Answers, AnswerTest,
    testing::Values(
        AnswerCase{"NoContent", 204, "No Content", {"Content-Length: 0"}, "", TRANSFER_FAILED, ""},
        AnswerCase{"PartToAPlainRequest",
                   206,
                   "Partial Content",
                   {"Content-Range: bytes 0-2999/6000"},
                   kInstaller,
                   TRANSFER_FAILED,
                   ""},
        AnswerCase{"TwoDifferentLengths",
                   200,
                   "OK",
                   {"Content-Length: 3000", "Content-Length: 1000"},
                   kInstaller,
                   TRANSFER_FAILED,
                   ""},
        AnswerCase{"ALengthListThatDisagrees",
                   200,
                   "OK",
                   {"Content-Length: 1000, 3000"},
                   kInstaller,
                   TRANSFER_FAILED,
                   ""},
        AnswerCase{"AnEncodingNoOneKnows",
                   200,
                   "OK",
                   {"Content-Encoding: x-plumwick"},
                   kInstaller,
                   TRANSFER_FAILED,
                   ""},
        AnswerCase{"TheSameLengthTwice",
                   200,
                   "OK",
                   {"Content-Length: 3000", "Content-Length: 3000"},
                   kInstaller,
                   TRANSFER_COMPLETED,
                   kInstaller},
        AnswerCase{"GzipStoredDecoded",
                   200,
                   "OK",
                   {"Content-Encoding: gzip"},
                   Compressed(kInstaller, true),
                   TRANSFER_COMPLETED,
                   kInstaller},
        AnswerCase{"DeflateStoredDecoded",
                   200,
                   "OK",
                   {"Content-Encoding: deflate"},
                   Compressed(kInstaller, false),
                   TRANSFER_COMPLETED,
                   kInstaller},
        AnswerCase{"IdentityStoredAsItIs",
                   200,
                   "OK",
                   {"Content-Encoding: identity"},
                   kInstaller,
                   TRANSFER_COMPLETED,
                   kInstaller}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

// Serves `body` at `path`: its first KB at once, the rest once the server is released.
void ServeHeldAfterOneKb(LoopbackServer& server, const std::string& path, const std::string& body) {
    server.server.Get(path, [&server, body](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(body.size(), "application/octet-stream",
                                      [&server, &body](size_t, size_t, httplib::DataSink& sink) {
                                          sink.write(body.data(), 1024);
                                          server.WaitForRelease();
                                          sink.write(body.data() + 1024, body.size() - 1024);
                                          return true;
                                      });
    });
}

TEST_F(WorkerTest, LinksUnderEitherNameAreReplacedNotFollowed) {
    server.server.Get("/file", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("installer", "application/octet-stream");
    });
    for (const char* name : {"game.bin", "game.bin.part"}) {
        WriteFile(env.Path(std::string(name) + ".elsewhere"), "keep me");
        fs::create_symlink(env.Path(std::string(name) + ".elsewhere"), Target(name));
    }

    EXPECT_EQ(RunInstaller(server.Url("/file")), TRANSFER_COMPLETED);
    for (const char* name : {"game.bin", "game.bin.part"}) {
        EXPECT_EQ(ReadFile(env.Path(std::string(name) + ".elsewhere")), "keep me") << name;
    }
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Target("game.bin"))));
    EXPECT_EQ(ReadFile(Target("game.bin")), "installer");
    EXPECT_FALSE(fs::exists(fs::symlink_status(Part("game.bin"))));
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
    const std::size_t depth = kMaxPrivatePathLength - kMaxStoredNameLength + 10;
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

TEST_F(WorkerTest, OnlyACompletedTransferReplacesTheFileUnderItsName) {
    const std::string body = PatternBody(8 * 512);
    ServeHeldAfterOneKb(server, "/file", body);
    WriteFile(Target("game.bin"), "old content");
    SetRecord(kRecord, server.Url("/file"), "game.bin", 4);
    ASSERT_TRUE(StartWorker(log, kRecord));
    ASSERT_TRUE(PumpUntil([&] { return log.Percents().size() == 2; }, 20000));
    // While it arrives the bytes have a name of their own.
    EXPECT_TRUE(FileExists(Part("game.bin")));
    EXPECT_EQ(ReadFile(Target("game.bin")), "old content");

    server.Release();
    ASSERT_TRUE(PumpUntilWorkersEnd());
    EXPECT_EQ(log.Outcome(kRecord), TRANSFER_COMPLETED);
    EXPECT_EQ(ReadFile(Target("game.bin")), body);
    EXPECT_FALSE(FileExists(Part("game.bin")));
}

TEST_F(WorkerTest, RedirectedInstallerArrivesMarkedWithItsSourceUrl) {
    server.server.Get("/old", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("/new", 301);
    });
    server.server.Get("/new", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("installer", "application/octet-stream");
    });
    const std::string url =
        "http://gamer:s3cret@127.0.0.1:" + std::to_string(server.Port()) + "/old";
    EXPECT_EQ(RunInstaller(url), TRANSFER_COMPLETED);
    EXPECT_EQ(ReadFile(Target("game.bin")), "installer");

    const std::string probe = env.Path("probe");
    WriteFile(probe, "");
    SetOriginUrl(probe.c_str(), "x");
    if (GetOriginUrl(probe.c_str()) != "x") {
        GTEST_SKIP() << "this filesystem keeps no extended attributes";
    }
    EXPECT_EQ(GetOriginUrl(Target("game.bin").c_str()), server.Url("/new"))
        << "where it came from, without the password";
}

// --- stop -----------------------------------------------------------------------------------

TEST_F(WorkerTest, StopBeforeTheStartAsksForNothing) {
    server.server.Get("/file", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(PatternBody(10 * 512), "application/octet-stream");
    });
    RequestStop();

    EXPECT_EQ(RunInstaller(server.Url("/file"), "game.bin", 5), TRANSFER_FAILED);
    EXPECT_TRUE(log.Percents().empty());
    EXPECT_TRUE(server.Seen().empty());
    EXPECT_FALSE(FileExists(Target("game.bin")));
    EXPECT_FALSE(FileExists(Part("game.bin")));
}

TEST_F(WorkerTest, StopWhileDataFlowsRemovesThePartialTarget) {
    const std::string body = PatternBody(10 * 512);
    ServeHeldAfterOneKb(server, "/file", body);
    log.onProgress = [&](int percent) {
        if (percent == 20) {
            RequestStop();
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
    EXPECT_FALSE(FileExists(Part("game.bin")));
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
    EXPECT_FALSE(FileExists(Part("game.bin")));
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
    EXPECT_FALSE(FileExists(Part("Plumwick.csv")));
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
