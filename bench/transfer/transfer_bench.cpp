// One large body, fetched by each client from the same loopback server into the same folder, and
// the machine's limit beside them: `cat` of the served file into that folder. The clients are
// processes of their own and take turns, the first of a round changing from round to round:
//
//   program  the real Plumwick on a private Xvfb, from its .part's creation to its rename, seen
//            with inotify; its peak resident size (VmHWM) is read before it is ended
//   worker   the transfer worker alone in a headless process, fork to exit
//   receive  a plain socket client writing each 1 MiB it receives, fork to exit: the floor of
//            receiving over loopback
//   curl     curl -o, fork to exit
//   cat      cat of the served file into the folder, fork to exit: the limit
//
// Run once per target filesystem (a tmpfs, and the default TMPDIR). Prints each client's wall
// time, its median as a fraction of cat's, CPU, the server's CPU and the peak memory.
//
//   transfer_bench [MiB, default 1024] [rounds, default 5] [--server auto|nginx|catalogue]
//                  [--program PATH]
//
// The server is nginx when it is installed (it sends the file with sendfile), else
// tools/catalogue-server. Every received file is compared with the served one.
//
//   transfer_bench --fetch URL BYTES          the worker's side alone, for a profiler
//   transfer_bench --receive PORT PATH FILE   the receiving client alone
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/process.h"
#include "bench/common/program.h"
#include "bench/transfer/clients.h"
#include "bench/transfer/files.h"
#include "bench/transfer/program_run.h"
#include "bench/transfer/servers.h"
#include "system/module.h"

namespace {

constexpr const char* kBodyName = "body.bin";
constexpr const char* kBodyPath = "/files/body.bin";
const char* const kClients[] = {"program", "worker", "receive", "curl", "cat"};

// A stopping signal (Ctrl+C, a closed output pipe) ends the server's group and the running client
// at once: an nginx master killed outright would leave its worker running. The benchmark then
// fails through its usual path, which removes its folders.
volatile std::sig_atomic_t g_stopSignal = 0;

void OnStopSignal(int signal) {
    g_stopSignal = signal;
    if (const pid_t group = g_serverGroup.load(); group > 0) {
        kill(-group, SIGKILL);
    }
    if (const pid_t client = g_client.load(); client > 0) {
        kill(client, SIGKILL);
    }
}

void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        sigaction(signal, &action, nullptr);
    }
}

struct Series {
    std::vector<double> wall, cpu, serverCpu, peakRss;
};

struct TargetResult {
    std::string name;
    std::map<std::string, Series> clients;
    std::vector<double> programToCat;  // within each round
};

struct Setup {
    std::string self, program, body;
    std::int64_t size = 0;
    int rounds = 0;
};

Run RunOne(const std::string& client, const Setup& setup, const CServer& server,
           const std::string& tmpdir, const std::string& target) {
    const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + kBodyPath;
    std::string output;
    Run run;
    if (client == "program") {
        const ProgramRun program = RunProgram(setup.program, tmpdir, server, setup.body, kBodyName);
        run.wall = program.wall;
        run.cpu = program.cpu;
        run.peakRssMiB = program.peakRssMiB;
        return run;  // compared, and removed by the program's own clean-up
    }
    if (client == "cat") {
        const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out < 0) {
            Fail("cannot write " + target);
        }
        run = RunClient({"cat", setup.body}, server, output, out);
        close(out);
    } else if (client == "curl") {
        // -q: no ~/.curlrc, so curl runs as configured here and nowhere else.
        run = RunClient({"curl", "-q", "-sS", "-f", "-o", target, url}, server, output);
    } else if (client == "receive") {
        run = RunClient({setup.self, "--receive", std::to_string(server.Port()), kBodyPath, target},
                        server, output);
    } else {
        run = RunClient({setup.self, "--fetch", url, std::to_string(setup.size)}, server, output);
        long before = 0, peak = 0;
        if (std::sscanf(output.c_str(), "%ld %ld %lf", &before, &peak, &run.transferWall) != 3) {
            Fail("the worker gave no report: " + output);
        }
        run.startRssMiB = static_cast<double>(before) / 1024.0;
        run.peakRssMiB = static_cast<double>(peak) / 1024.0;
    }
    if (!SameContent(setup.body, target)) {
        Fail(client + "'s file differs from the body");
    }
    unlink(target.c_str());
    return run;
}

TargetResult MeasureTarget(const std::string& name, const std::string& base, const CServer& server,
                           const Setup& setup) {
    CScratchFolder scratch(base, "plumwick-transfer");
    std::printf("\ntarget %s: %s (%s)\n", name.c_str(), scratch.Path().c_str(),
                FileSystemOf(scratch.Path()).c_str());
    setenv("TMPDIR", scratch.Path().c_str(), 1);
    // Every client writes the file the program writes, one after the other.
    const std::string target = MakePrivateFolder(scratch.Path()) + kBodyName;

    TargetResult result;
    result.name = name;
    const int count = static_cast<int>(std::size(kClients));
    for (int round = 0; round < setup.rounds; ++round) {
        std::map<std::string, double> wall;
        for (int turn = 0; turn < count; ++turn) {
            if (g_stopSignal != 0) {
                Fail("stopped");
            }
            const std::string client = kClients[(round + turn) % count];
            const Run run = RunOne(client, setup, server, scratch.Path(), target);
            Series& series = result.clients[client];
            series.wall.push_back(run.wall);
            series.cpu.push_back(run.cpu);
            series.serverCpu.push_back(run.serverCpu);
            if (run.peakRssMiB > 0) {
                series.peakRss.push_back(run.peakRssMiB);
            }
            wall[client] = run.wall;
            std::printf("round %d  %-8s wall %.3f s  cpu %.3f s", round + 1, client.c_str(),
                        run.wall, run.cpu);
            if (run.peakRssMiB > 0) {
                std::printf("  peak RSS %.1f MiB", run.peakRssMiB);
            }
            std::printf("\n");
            std::fflush(stdout);
            // Written-back pages of one run must not slow the next one down.
            sync();
        }
        result.programToCat.push_back(wall["program"] / wall["cat"]);
    }
    return result;
}

void PrintSummary(const TargetResult& r, double mib, double goal) {
    const double limit = Median(r.clients.at("cat").wall);
    std::printf("\n%s, min / median / max over %zu rounds; the limit is cat's median, %.3f s:\n",
                r.name.c_str(), r.clients.at("cat").wall.size(), limit);
    for (const char* client : kClients) {
        const Series& s = r.clients.at(client);
        std::printf("  %-8s wall %s s  = %.2f x the limit  %5.0f MiB/s  cpu %s s", client,
                    Spread(s.wall, "%.3f").c_str(), Median(s.wall) / limit, mib / Median(s.wall),
                    Spread(s.cpu, "%.3f").c_str());
        if (std::strcmp(client, "program") != 0) {
            std::printf("  server cpu %s s", Spread(s.serverCpu, "%.3f").c_str());
        }
        std::printf("\n");
    }
    std::printf("  program ÷ cat within each round: %s (goal <= %.1f)\n",
                Spread(r.programToCat, "%.2f").c_str(), goal);
    const Series& program = r.clients.at("program");
    const Series& worker = r.clients.at("worker");
    std::printf("  peak RSS: the program %s MiB (goal <= 45), the worker alone %s MiB\n",
                Spread(program.peakRss, "%.1f").c_str(), Spread(worker.peakRss, "%.1f").c_str());
}

int BenchMain(std::int64_t mib, int rounds, const std::string& serverChoice,
              const std::string& program) {
    Setup setup;
    setup.size = mib * 1024 * 1024;
    setup.rounds = rounds;
    setup.program = program;
    if (access(program.c_str(), X_OK) != 0) {
        Fail("no program at " + program);
    }
    const char* tmpdir = std::getenv("TMPDIR");
    const std::string defaultTemp = tmpdir != nullptr && *tmpdir == '/' ? tmpdir : "/tmp";
    const std::string tmpfs = IsTmpfs("/dev/shm") ? "/dev/shm" : "";
    // The program's HOME and XDG_* folders go here, wherever TMPDIR points for the moment.
    if (std::getenv("PLUMWICK_TEST_SCRATCH") == nullptr) {
        setenv("PLUMWICK_TEST_SCRATCH", defaultTemp.c_str(), 1);
    }
    for (const char* proxy : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy",
                              "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
        unsetenv(proxy);
    }
    setup.self = ThisProgramPath();
    if (setup.self.empty()) {
        Fail("cannot name this program");
    }

    CXvfb xvfb;
    UseDisplay(xvfb.Display());
    // The served body sits in memory when it can, so the server never waits for a disk.
    CScratchFolder serve(tmpfs.empty() ? defaultTemp : tmpfs, "plumwick-serve");
    std::filesystem::create_directories(serve.Path() + "/files");
    std::filesystem::create_directories(serve.Path() + "/lists");
    setup.body = serve.Path() + "/files/" + kBodyName;
    WriteBody(setup.body, setup.size);

    const std::string nginx = FindNginx();
    std::unique_ptr<CServer> server;
    if (serverChoice == "nginx" || (serverChoice == "auto" && !nginx.empty())) {
        if (nginx.empty()) {
            Fail("nginx is not installed (apt-get install nginx-light)");
        }
        server = StartNginx(nginx, serve.Path(), serve.Path());
    } else {
        server = StartCatalogueServer(serve.Path());
    }
    // The program's list, one game: nginx answers the list's path with games_csv.asp, the
    // catalogue server with lists/default.csv.
    const std::string line = "Large Body,http://127.0.0.1:" + std::to_string(server->Port()) +
                             kBodyPath + "," + std::to_string(setup.size / 1024) + "," + kBodyName +
                             ",Large Body Not Here\n";
    for (const char* list : {"/games_csv.asp", "/lists/default.csv"}) {
        std::ofstream(serve.Path() + list) << line;
    }

    std::printf("server:  %s, port %d\n", server->Description().c_str(), server->Port());
    if (nginx.empty()) {
        std::printf(
            "         nginx is not installed; for the sendfile server: apt-get install "
            "nginx-light\n");
    }
    std::printf("body:    %lld MiB, %s (%s)\n", static_cast<long long>(mib), setup.body.c_str(),
                FileSystemOf(setup.body).c_str());
    std::printf("program: %s on Xvfb %s\n", program.c_str(), xvfb.Display().c_str());
    std::printf("runs:    %d rounds per target, the first client changing from round to round\n",
                rounds);

    std::vector<std::pair<TargetResult, double>> results;
    if (tmpfs.empty()) {
        std::printf("\nno tmpfs target: /dev/shm is not a tmpfs here\n");
    } else {
        results.emplace_back(MeasureTarget("tmpfs", tmpfs, *server, setup), 1.5);
    }
    results.emplace_back(MeasureTarget("default TMPDIR", defaultTemp, *server, setup), 1.3);
    server->Stop();
    for (const auto& [result, goal] : results) {
        PrintSummary(result, static_cast<double>(mib), goal);
    }
    return 0;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: transfer_bench [MiB 1..2047, default 1024] [rounds, default 5] "
                 "[--server auto|nginx|catalogue] [--program PATH]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--fetch") == 0) {
        return FetchMain(argc, argv, argv[2], kBodyName, std::strtoll(argv[3], nullptr, 10));
    }
    if (argc == 5 && std::strcmp(argv[1], "--receive") == 0) {
        return ReceiveMain(std::atoi(argv[2]), argv[3], argv[4]);
    }
    std::vector<std::string> numbers;
    std::string server = "auto";
    std::string program = PLUMWICK_PROGRAM;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--server" && i + 1 < argc) {
            server = argv[++i];
        } else if (arg == "--program" && i + 1 < argc) {
            program = argv[++i];
        } else if (arg.compare(0, 2, "--") != 0) {
            numbers.push_back(arg);
        } else {
            return Usage();
        }
    }
    const long long mib = numbers.size() > 0 ? std::atoll(numbers[0].c_str()) : 1024;
    const int rounds = numbers.size() > 1 ? std::atoi(numbers[1].c_str()) : 5;
    if ((server != "auto" && server != "nginx" && server != "catalogue") || numbers.size() > 2 ||
        mib <= 0 || mib >= 2048 || rounds <= 0) {
        return Usage();
    }
    CatchStopSignals();
    try {
        return BenchMain(mib, rounds, server, program);
    } catch (const std::exception& error) {
        if (g_stopSignal != 0) {
            std::fprintf(stderr, "transfer_bench: stopped by signal %d\n",
                         static_cast<int>(g_stopSignal));
        } else {
            std::fprintf(stderr, "transfer_bench: %s\n", error.what());
        }
        return 1;
    }
}
