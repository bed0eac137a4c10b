// Times the worker fetching a large body from a loopback server against `curl -s -o` of the same
// URL into the same folder, alternating them, and reports the ratios of the medians and this
// process's peak resident size.
//
//   transfer_bench [size in MiB, default 1024] [rounds, default 5]
#include <httplib.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "catalogue/game_list.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/thread.h"
#include "transfer/testthread.h"
#include "transfer/transfer_job.h"
#include "transfer/transfer_notices.h"

namespace {

struct Sample {
    double wall;
    double cpu;
};

double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

double CpuOf(const rusage& usage) {
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The server runs in a process of its own, so its work is in neither side's figures.
pid_t StartServer(std::size_t size, int& port) {
    int report[2];
    if (pipe(report) != 0) {
        return -1;
    }
    pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        static char pattern[64 * 1024];
        for (std::size_t i = 0; i < sizeof pattern; ++i) {
            pattern[i] = static_cast<char>('a' + i % 26);
        }
        httplib::Server server;
        server.Get("/big", [size](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(
                size, "application/octet-stream",
                [](size_t offset, size_t length, httplib::DataSink& sink) {
                    (void)offset;
                    return sink.write(pattern, std::min(length, sizeof pattern));
                });
        });
        int bound = server.bind_to_any_port("127.0.0.1");
        (void)!write(report[1], &bound, sizeof bound);
        close(report[1]);
        server.listen_after_bind();
        _exit(0);
    }
    close(report[1]);
    if (read(report[0], &port, sizeof port) != sizeof port) {
        port = 0;
    }
    close(report[0]);
    return child;
}

off_t SizeOf(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

Sample RunWorker(HWND window, QEventLoop& loop, const TransferJob& job) {
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    double start = Now();
    auto* worker = new testthread(window, job);
    worker->CreateThread(0, 0, nullptr);
    loop.exec();
    while (CWinThread::RunningThreads() > 0) {
        usleep(100);
    }
    double wall = Now() - start;
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    return {wall, CpuOf(after) - CpuOf(before)};
}

Sample RunCurl(const std::string& url, const std::string& target) {
    double start = Now();
    pid_t child = fork();
    if (child == 0) {
        execlp("curl", "curl", "-s", "-o", target.c_str(), url.c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    double wall = Now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "curl failed (status %d)\n", status);
        std::exit(1);
    }
    return {wall, CpuOf(usage)};
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::size_t size = mib * 1024 * 1024;

    int port = 0;
    pid_t server = StartServer(size, port);
    if (server <= 0 || port <= 0) {
        std::fprintf(stderr, "cannot start the server\n");
        return 1;
    }

    std::string scratch = "/tmp/plumwick-bench-XXXXXX";
    if (const char* base = std::getenv("PLUMWICK_BENCH_DIR")) {
        scratch = std::string(base) + "/plumwick-bench-XXXXXX";
    }
    if (mkdtemp(scratch.data()) == nullptr) {
        std::fprintf(stderr, "cannot make %s\n", scratch.c_str());
        return 1;
    }
    setenv("TMPDIR", scratch.c_str(), 1);
    for (const char* proxy :
         {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        unsetenv(proxy);
    }
    char tempDir[512];
    if (GetTempPathA(sizeof tempDir, tempDir) == 0) {
        std::fprintf(stderr, "no temporary directory\n");
        return 1;
    }

    QCoreApplication app(argc, argv);
    QEventLoop loop;
    TransferOutcome outcome = TransferOutcome::Failed;
    CNoticeWindow window([&](UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_TRANSFER_DONE) {
            outcome = DecodeTransferDone(wParam, lParam).outcome;
            loop.quit();
        }
        return LRESULT{0};
    });

    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/big";
    const std::string target = std::string(tempDir) + "bench.bin";
    GameRecord& record = g_gameList[0];
    std::snprintf(record.url, sizeof record.url, "%s", url.c_str());
    std::snprintf(record.installerFile, sizeof record.installerFile, "bench.bin");
    record.sizeKb = static_cast<std::int32_t>(size / 1024);
    const TransferJob job = InstallerTransferJob(record);

    rusage start{};
    getrusage(RUSAGE_SELF, &start);
    std::vector<double> oursWall, oursCpu, curlWall, curlCpu;
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            bool ours = (round + turn) % 2 == 0;  // alternate who goes first
            Sample sample{};
            if (ours) {
                sample = RunWorker(window.GetSafeHwnd(), loop, job);
                if (outcome != TransferOutcome::Completed ||
                    SizeOf(target) != static_cast<off_t>(size)) {
                    std::fprintf(stderr, "the worker's transfer failed\n");
                    return 1;
                }
                oursWall.push_back(sample.wall);
                oursCpu.push_back(sample.cpu);
            } else {
                sample = RunCurl(url, target);
                if (SizeOf(target) != static_cast<off_t>(size)) {
                    std::fprintf(stderr, "curl's file has the wrong size\n");
                    return 1;
                }
                curlWall.push_back(sample.wall);
                curlCpu.push_back(sample.cpu);
            }
            std::printf("round %d %-6s wall %.3f s  cpu %.3f s\n", round + 1,
                        ours ? "ours" : "curl", sample.wall, sample.cpu);
            std::fflush(stdout);
            unlink(target.c_str());
        }
    }

    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    std::printf("body %zu MiB, %d rounds\n", mib, rounds);
    std::printf("median wall: ours %.3f s, curl %.3f s, ratio %.3f (goal <= 1.1)\n",
                Median(oursWall), Median(curlWall), Median(oursWall) / Median(curlWall));
    std::printf("median cpu:  ours %.3f s, curl %.3f s, ratio %.3f (goal <= 1.5)\n",
                Median(oursCpu), Median(curlCpu), Median(oursCpu) / Median(curlCpu));
    std::printf(
        "peak RSS of this process: %.1f MiB (goal < 20); %.1f MiB before the first transfer\n",
        static_cast<double>(self.ru_maxrss) / 1024.0,
        static_cast<double>(start.ru_maxrss) / 1024.0);

    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    rmdir(tempDir);
    rmdir(scratch.c_str());
    return 0;
}
