// One large body, fetched by each client from the same loopback server into the same folder, over
// plain HTTP, HTTPS/1.1 and HTTP/2 (TLS 1.3 from an authority the benchmark makes and every client
// is told to trust through CURL_CA_BUNDLE and SSL_CERT_FILE), and the machine's limit beside them:
// `cat` of the served file into that folder. The clients are processes of their own and take
// turns, the first of a round changing from round to round:
//
//   program  the real Plumwick on a private Xvfb, from its .part's creation to its rename, seen
//            with inotify; its peak resident size (VmHWM) is read before it is ended
//   worker   the transfer worker alone in a headless process, fork to exit
//   receive  a plain socket client writing each 1 MiB it receives, fork to exit: the floor of
//            receiving over loopback (plain HTTP only)
//   curl     curl -o, fork to exit
//   cat      cat of the served file into the folder, fork to exit: the limit
//
// Run once per target folder: a tmpfs, and the program's default (TMPDIR when set, else
// /var/tmp). Prints each client's wall time, CPU, the server's CPU, the peak memory, and the
// program's and the worker's time over curl's and cat's within each round.
//
//   transfer_bench [MiB, default 1024] [rounds, default 5] [--server auto|nginx|catalogue]
//                  [--program PATH]
//
// The server is nginx when it is installed (sendfile for plain HTTP), else tools/catalogue-server,
// without the TLS rows. Every received file is compared with the served one.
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
#include "bench/transfer/summary.h"
#include "bench/transfer/tls.h"
#include "system/module.h"
#include "system/private_dir.h"

namespace {

constexpr const char* kBodyName = "body.bin";
constexpr const char* kBodyPath = "/files/body.bin";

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

struct Setup {
    std::string self, program, body, serveFolder;
    std::int64_t size = 0;
    int rounds = 0;
};

struct Protocol {
    const char* name;
    const char* scheme;
    int port;
};

// The program's list, one game, for nginx's games_csv.asp and the catalogue server's default.
void WriteList(const Setup& setup, const std::string& url) {
    const std::string line = "Large Body," + url + "," + std::to_string(setup.size / 1024) + "," +
                             kBodyName + ",Large Body Not Here\n";
    for (const char* list : {"/games_csv.asp", "/lists/default.csv"}) {
        std::ofstream(setup.serveFolder + list) << line;
    }
}

Run RunOne(const std::string& client, const Setup& setup, const CServer& server,
           const std::string& url, const std::string& tmpdir, const std::string& target,
           double programStartLimit) {
    std::string output;
    Run run;
    if (client == "program") {
        const ProgramRun program =
            RunProgram(setup.program, tmpdir, server, setup.body, kBodyName, programStartLimit);
        run.wall = program.wall;
        run.cpu = program.cpu;
        run.peakRssMiB = program.peakRssMiB;
        run.note = program.output;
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
        // -q: no ~/.curlrc, so curl runs as configured here and nowhere else; it trusts the
        // benchmark's authority through CURL_CA_BUNDLE, as the others do.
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

// The last line of what the program wrote, for the reason it left out its rows.
std::string LastLine(std::string text) {
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    const std::size_t newline = text.rfind('\n');
    return newline == std::string::npos ? text : text.substr(newline + 1);
}

void MeasureRound(Measured& m, int round, const Setup& setup, const CServer& server,
                  const std::string& url, const std::string& tmpdir, const std::string& target) {
    std::map<std::string, double> wall;
    const int count = static_cast<int>(m.clients.size());
    for (int turn = 0; turn < count; ++turn) {
        if (g_stopSignal != 0) {
            Fail("stopped");
        }
        const std::string& client = m.clients[static_cast<std::size_t>((round + turn) % count)];
        if (client == "program" && !m.programLeftOut.empty()) {
            continue;
        }
        // Over TLS the program may not trust the authority yet: its first try says so quickly.
        const bool probe = client == "program" && round == 0 && url.compare(0, 8, "https://") == 0;
        const Run run = RunOne(client, setup, server, url, tmpdir, target, probe ? 20 : 300);
        if (run.wall < 0) {
            m.programLeftOut = "no .part within 20 s; its last line: " + LastLine(run.note);
            continue;
        }
        Series& series = m.series[client];
        series.wall.push_back(run.wall);
        series.cpu.push_back(run.cpu);
        series.serverCpu.push_back(run.serverCpu);
        if (run.peakRssMiB > 0) {
            series.peakRss.push_back(run.peakRssMiB);
        }
        wall[client] = run.wall;
        std::printf("round %d  %-9s %-8s wall %.3f s  cpu %.3f s", round + 1, m.protocol.c_str(),
                    client.c_str(), run.wall, run.cpu);
        if (run.peakRssMiB > 0) {
            std::printf("  peak RSS %.1f MiB", run.peakRssMiB);
        }
        std::printf("\n");
        std::fflush(stdout);
        // Written-back pages of one run must not slow the next one down.
        sync();
    }
    if (wall.count("program") != 0) {
        m.programToCurl.push_back(wall["program"] / wall["curl"]);
        m.programToCat.push_back(wall["program"] / wall["cat"]);
    }
    m.workerToCurl.push_back(wall["worker"] / wall["curl"]);
}

std::vector<Measured> MeasureTarget(const std::string& name, const std::string& base,
                                    const CServer& server, const Setup& setup) {
    CScratchFolder scratch(base, "plumwick-transfer");
    std::printf("\ntarget %s: %s (%s)\n", name.c_str(), scratch.Path().c_str(),
                FileSystemOf(scratch.Path()).c_str());
    setenv("TMPDIR", scratch.Path().c_str(), 1);
    // Every client writes the file the program writes, one after the other.
    const std::string target = MakePrivateFolder(scratch.Path()) + kBodyName;

    std::vector<Protocol> protocols = {{"HTTP", "http", server.Port()}};
    if (server.TlsPort() != 0) {
        protocols.push_back({"HTTPS/1.1", "https", server.TlsPort()});
        protocols.push_back({"HTTP/2", "https", server.H2Port()});
    }
    std::vector<Measured> results;
    for (const Protocol& protocol : protocols) {
        const std::string url = std::string(protocol.scheme) +
                                "://127.0.0.1:" + std::to_string(protocol.port) + kBodyPath;
        WriteList(setup, url);
        Measured m;
        m.target = name;
        m.protocol = protocol.name;
        // The plain receiving client speaks no TLS.
        m.clients = {"program", "worker", "curl", "cat"};
        if (std::strcmp(protocol.scheme, "http") == 0) {
            m.clients.insert(m.clients.begin() + 2, "receive");
        }
        for (int round = 0; round < setup.rounds; ++round) {
            MeasureRound(m, round, setup, server, url, scratch.Path(), target);
        }
        results.push_back(std::move(m));
    }
    return results;
}

std::unique_ptr<CServer> StartServer(const std::string& choice, const std::string& folder,
                                     const PrivateCa* tls) {
    const std::string nginx = FindNginx();
    if (choice == "nginx" || (choice == "auto" && !nginx.empty())) {
        if (nginx.empty()) {
            Fail("nginx is not installed (apt-get install nginx-light)");
        }
        return StartNginx(nginx, folder, folder, tls);
    }
    std::printf("nginx is not installed, so no TLS rows; for them: apt-get install nginx-light\n");
    return StartCatalogueServer(folder);
}

// The folder the program uses when TMPDIR is not set, or the one TMPDIR names.
std::string DefaultTemp() {
    const char* tmpdir = std::getenv("TMPDIR");
    return tmpdir != nullptr && *tmpdir == '/' ? tmpdir : kDefaultTempBase;
}

void PrintSetup(const CServer& server, const Setup& setup, std::int64_t mib,
                const std::string& display, const std::string& defaultTemp, bool tmpdirSet) {
    std::printf("server:  %s, port %d\n", server.Description().c_str(), server.Port());
    std::printf("body:    %lld MiB, %s (%s)\n", static_cast<long long>(mib), setup.body.c_str(),
                FileSystemOf(setup.body).c_str());
    std::printf("program: %s on Xvfb %s\n", setup.program.c_str(), display.c_str());
    std::printf("runs:    %d rounds per target, the first client changing from round to round\n",
                setup.rounds);
    std::printf("default: %s (%s), %s\n", defaultTemp.c_str(), FileSystemOf(defaultTemp).c_str(),
                tmpdirSet ? "as TMPDIR says" : "the program's folder with TMPDIR unset");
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
    const bool tmpdirSet = std::getenv("TMPDIR") != nullptr;
    const std::string defaultTemp = DefaultTemp();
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
    setup.serveFolder = serve.Path();
    setup.body = serve.Path() + "/files/" + kBodyName;
    WriteBody(setup.body, setup.size);
    const PrivateCa ca = MakePrivateCa(serve.Path());
    // Every client trusts the benchmark's authority, and only for this run.
    setenv("CURL_CA_BUNDLE", ca.caFile.c_str(), 1);
    setenv("SSL_CERT_FILE", ca.caFile.c_str(), 1);
    std::unique_ptr<CServer> server = StartServer(serverChoice, serve.Path(), &ca);

    PrintSetup(*server, setup, mib, xvfb.Display(), defaultTemp, tmpdirSet);

    std::vector<std::pair<std::vector<Measured>, Goals>> results;
    if (tmpfs.empty()) {
        std::printf("\nno tmpfs target: /dev/shm is not a tmpfs here\n");
    } else {
        results.emplace_back(MeasureTarget("tmpfs", tmpfs, *server, setup), Goals{1.0, 1.3});
    }
    results.emplace_back(MeasureTarget("default folder", defaultTemp, *server, setup),
                         Goals{0.8, 0});
    server->Stop();
    std::vector<Measured> all;
    for (const auto& [measured, goals] : results) {
        for (const Measured& m : measured) {
            // The cat goal is for plain HTTP, the curl goal for TLS.
            const bool tls = m.protocol != "HTTP";
            PrintSummary(m, static_cast<double>(mib),
                         Goals{tls ? goals.programToCurl : 0, tls ? 0 : goals.programToCat});
            all.push_back(m);
        }
    }
    PrintTable(all);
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
