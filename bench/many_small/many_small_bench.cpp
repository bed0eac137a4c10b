// The real program fetching many small installers, timed from outside: on loopback, and through a
// forwarder of our own that makes every round trip take 20 ms, a new connection's handshake
// included. The server is in this process and counts the connections it saw; the private folder
// is watched with inotify, so each installer's arrival is timed by its rename. The program opens
// a prompt for each installer and the run goes on behind them; once every installer is in, the
// program is sent SIGTERM, which it leaves by as a confirmed exit does.
//
//   many_small_bench [runs per case, default 3] [--installers N] [--rtt MS] [--program PATH]
//                    [--case loopback|delayed]
//
// Beside each loopback run, the floor: a plain Qt program (many_small_floor) makes and shows as
// many bare dialogs of the install prompt's shape on the same display, one per turn of its event
// loop, and tells their CPU and wall time per dialog; the program's window thread per installer,
// first one in to the last one in, is the figure to hold against it.
//
// --program runs another build, or a profiler's wrapper of it (the window thread's CPU figure is
// then the wrapper's); --case runs one of the two cases alone. Beside each run, curl fetches the
// same installers from the same kind of server in one command, over one connection.
#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/process.h"
#include "bench/common/program.h"
#include "bench/many_small/delay_proxy.h"
#include "tests/support/scratch.h"

namespace {

constexpr std::size_t kInstallerBytes = 1024;

// The list and the installers; every request's client port is noted, so the connections it came
// over can be counted.
class CSmallServer {
  public:
    CSmallServer() {
        // As nginx does by default: without it a reused connection waits for the client's
        // delayed acknowledgement of the headers before the body goes out.
        m_server.set_tcp_nodelay(true);
        // Keep-alive for as long as the client wants it: the number of connections is the client's
        // doing, not a server's cap.
        m_server.set_keep_alive_max_count(100000);
        m_server.set_keep_alive_timeout(60);
        m_server.Get(R"((?:http://[^/]+)?/games_csv\.asp)",
                     [this](const httplib::Request& request, httplib::Response& response) {
                         Note(request, true);
                         std::lock_guard guard(m_lock);
                         m_listAnswered = Now();
                         response.set_content(m_list, "text/plain");
                     });
        m_server.Get(R"((?:http://[^/]+)?/files/(.+))", [this](const httplib::Request& request,
                                                               httplib::Response& response) {
            Note(request, false);
            response.set_content(std::string(kInstallerBytes, 'x'), "application/octet-stream");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~CSmallServer() {
        m_server.stop();
        m_thread.join();
    }

    int Port() const { return m_port; }
    void SetList(std::string list) {
        std::lock_guard guard(m_lock);
        m_list = std::move(list);
    }
    double ListAnswered() {
        std::lock_guard guard(m_lock);
        return m_listAnswered;
    }
    // Distinct connections: all of them, and those that carried installers.
    int Connections() {
        std::lock_guard guard(m_lock);
        return static_cast<int>(m_all.size());
    }
    int InstallerConnections() {
        std::lock_guard guard(m_lock);
        return static_cast<int>(m_installers.size());
    }
    int InstallerRequests() {
        std::lock_guard guard(m_lock);
        return m_installerRequests;
    }

  private:
    void Note(const httplib::Request& request, bool list) {
        std::lock_guard guard(m_lock);
        const std::string peer = request.remote_addr + ":" + std::to_string(request.remote_port);
        m_all.insert(peer);
        if (!list) {
            m_installers.insert(peer);
            ++m_installerRequests;
        }
    }

    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_lock;
    std::string m_list;
    double m_listAnswered = 0;
    std::set<std::string> m_all, m_installers;
    int m_installerRequests = 0;
};

// The server of one run, behind the forwarder when a round trip is asked for: the program and curl
// are served alike.
struct Served {
    explicit Served(std::optional<int> rttMs) {
        if (rttMs) {
            proxy = std::make_unique<CDelayProxy>(server.Port(), std::chrono::milliseconds(*rttMs));
        }
    }
    int Port() const { return proxy ? proxy->Port() : server.Port(); }
    std::string InstallerUrl(int i) const {
        return "http://127.0.0.1:" + std::to_string(Port()) + "/files/small" + std::to_string(i) +
               ".sh";
    }

    CSmallServer server;
    std::unique_ptr<CDelayProxy> proxy;
};

// The CPU seconds a thread of `pid` has used (its schedstat), -1 when it is gone.
double ThreadCpu(pid_t pid, pid_t thread) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/task/" + std::to_string(thread) +
                       "/schedstat");
    double ns = -1;
    return stat >> ns ? ns / 1e9 : -1;
}

struct Result {
    double perInstaller = 0;  // from the list's answer to the last rename, per installer
    double steady = 0;        // between the first and the last rename, per installer
    double windowThread = 0;  // the window thread's CPU seconds, from the start to the last rename
    double busy = 0;          // the same as a share of that time
    double windowPerInstaller = 0;  // its CPU seconds from the first rename to the last, each
    int connections = 0;
    int installerConnections = 0;
};

Result RunOnce(const std::string& program, int installers, std::optional<int> rttMs) {
    ScratchEnv env;  // TMPDIR, HOME, XDG_* of this run
    Served served(rttMs);
    CSmallServer& server = served.server;
    ProxyTo(served.Port());
    std::string list;
    for (int i = 0; i < installers; ++i) {
        const std::string n = std::to_string(i);
        list += "Small Game " + n + "," + served.InstallerUrl(i) + ",1,small" + n +
                ".sh,Small Game " + n + "\n";
    }
    server.SetList(list);

    const char* tmpdir = std::getenv("TMPDIR");
    CFolderWatch watch(MakePrivateFolder(tmpdir));
    CProgram run(program, env.Path("program.log"));
    const double limit = 30.0 + installers * (rttMs ? *rttMs * 0.01 : 0.1);
    std::vector<double> arrivals;
    // Taken as the first one is in, so the list's loading is not in the steady figure.
    watch.MovedIn("small", 1, limit);
    const double cpuAtFirst = ThreadCpu(run.Pid(), run.Pid());
    for (const auto& [name, at] : watch.MovedIn("small", installers, limit)) {
        arrivals.push_back(at);
    }
    const double cpuAtEnd = ThreadCpu(run.Pid(), run.Pid());
    if (static_cast<int>(arrivals.size()) < installers || !run.Running()) {
        run.End();
        Fail(std::to_string(arrivals.size()) + " of " + std::to_string(installers) +
             " installers arrived; the program's output:\n" + run.Output());
    }
    std::sort(arrivals.begin(), arrivals.end());
    const int status = run.End();
    if (status != 0) {
        std::fprintf(stderr, "many_small_bench: the program left with wait status %d:\n%s\n",
                     status, run.Output().c_str());
    }

    Result result;
    const double listAnswered = server.ListAnswered();
    result.perInstaller = (arrivals.back() - listAnswered) / installers;
    result.steady = installers > 1 ? (arrivals.back() - arrivals.front()) / (installers - 1) : 0;
    // The window thread's CPU from the start: the list's loading and every prompt are in it.
    result.windowThread = cpuAtEnd;
    result.busy = cpuAtEnd / (arrivals.back() - run.Started());
    result.windowPerInstaller = installers > 1 ? (cpuAtEnd - cpuAtFirst) / (installers - 1) : 0;
    result.connections = server.Connections();
    result.installerConnections = server.InstallerConnections();
    if (server.InstallerRequests() != installers) {
        std::fprintf(stderr, "many_small_bench: %d installer requests for %d installers\n",
                     server.InstallerRequests(), installers);
    }
    return result;
}

// curl fetching the same installers in one run over one connection, fork to exit, per installer.
double RunCurl(int installers, std::optional<int> rttMs) {
    ScratchEnv env;
    Served served(rttMs);
    // -q: no ~/.curlrc; no proxy: the forwarder, when there is one, is the server's address.
    std::vector<std::string> argv = {"curl",      "-q", "-sS",          "-f",
                                     "--noproxy", "*",  "--output-dir", env.Path("tmp")};
    for (int i = 0; i < installers; ++i) {
        argv.insert(argv.end(),
                    {"-o", "small" + std::to_string(i) + ".sh", served.InstallerUrl(i)});
    }
    const double start = Now();
    const pid_t pid = Spawn(argv);
    int status = 0;
    if (!Reap(pid, 60, status) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        Fail("curl did not fetch the installers");
    }
    const double wall = Now() - start;
    if (served.server.InstallerConnections() != 1) {
        std::fprintf(stderr, "many_small_bench: curl used %d connections\n",
                     served.server.InstallerConnections());
    }
    return wall / installers;
}

// The floor: bare Qt dialogs of the prompt's shape on the same display; CPU and wall seconds per
// dialog.
std::pair<double, double> RunFloor(int dialogs) {
    ScratchEnv env;
    const std::string out = env.Path("floor.txt");
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const pid_t pid = Spawn({FLOOR_PROGRAM, std::to_string(dialogs)}, fd);
    close(fd);
    int status = 0;
    double cpuMs = 0, wallMs = 0;
    if (!Reap(pid, 60, status) || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(FileText(out).c_str(), "%lf %lf", &cpuMs, &wallMs) != 2) {
        Fail("the floor's dialogs did not run");
    }
    return {cpuMs / 1e3, wallMs / 1e3};
}

void RunCase(const char* name, const std::string& program, int installers, int runs,
             std::optional<int> rttMs) {
    std::printf("\n%s\n", name);
    std::vector<double> per, steady, window, busy, curl, ratio;
    std::vector<double> connections, installerConnections, windowEach, floorCpu, floorWall;
    const bool floor = !rttMs;
    for (int i = 0; i < runs; ++i) {
        // Side by side, the first of the two changing from run to run.
        const double curlFirst = i % 2 == 0 ? RunCurl(installers, rttMs) : 0;
        const Result r = RunOnce(program, installers, rttMs);
        const double curlPer = i % 2 == 0 ? curlFirst : RunCurl(installers, rttMs);
        curl.push_back(curlPer);
        ratio.push_back(r.perInstaller / curlPer);
        std::printf(
            "run %d  per installer %.2f ms (steady %.2f ms)  connections %d (%d for installers)"
            "  window thread cpu %.0f ms (%.0f%% busy)  curl %.3f ms\n",
            i + 1, r.perInstaller * 1e3, r.steady * 1e3, r.connections, r.installerConnections,
            r.windowThread * 1e3, r.busy * 100, curlPer * 1e3);
        if (floor) {
            const auto [cpu, wall] = RunFloor(installers);
            floorCpu.push_back(cpu);
            floorWall.push_back(wall);
            std::printf(
                "      window thread cpu per installer %.2f ms  floor: cpu %.2f ms, wall %.2f "
                "ms per bare dialog\n",
                r.windowPerInstaller * 1e3, cpu * 1e3, wall * 1e3);
        }
        std::fflush(stdout);
        windowEach.push_back(r.windowPerInstaller);
        per.push_back(r.perInstaller);
        steady.push_back(r.steady);
        window.push_back(r.windowThread);
        busy.push_back(r.busy);
        connections.push_back(r.connections);
        installerConnections.push_back(r.installerConnections);
    }
    std::printf("  per installer, list answered to the last one in ÷ %d: %s ms\n", installers,
                Spread(per, "%.2f", 1e3).c_str());
    std::printf("  curl, the same installers over one connection, fork to exit ÷ %d: %s ms\n",
                installers, Spread(curl, "%.3f", 1e3).c_str());
    std::printf("  program ÷ curl within each run: %s (goal <= 4)\n",
                Spread(ratio, "%.1f").c_str());
    std::printf("  per installer, first one in to the last one in ÷ %d: %s ms\n", installers - 1,
                Spread(steady, "%.2f", 1e3).c_str());
    std::printf("  connections the server saw: %s (for installers: %s)\n",
                Spread(connections, "%.0f").c_str(), Spread(installerConnections, "%.0f").c_str());
    std::printf("  window thread on the CPU, start to the last one in: %s ms, busy %s %%\n",
                Spread(window, "%.0f", 1e3).c_str(), Spread(busy, "%.0f", 100).c_str());
    std::printf(
        "  window thread on the CPU per installer, first one in to the last one in: %s ms\n",
        Spread(windowEach, "%.2f", 1e3).c_str());
    if (floor) {
        std::printf(
            "  floor, %d bare Qt dialogs of the prompt's shape made and shown one per turn, "
            "per dialog: cpu %s ms, wall %s ms\n",
            installers, Spread(floorCpu, "%.2f", 1e3).c_str(),
            Spread(floorWall, "%.2f", 1e3).c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3;
    int installers = 100;
    int rtt = 20;
    std::string program = PLUMWICK_PROGRAM;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--installers" && i + 1 < argc && std::atoi(argv[i + 1]) > 1) {
            installers = std::atoi(argv[++i]);
        } else if (arg == "--rtt" && i + 1 < argc && std::atoi(argv[i + 1]) > 0) {
            rtt = std::atoi(argv[++i]);
        } else if (arg == "--case" && i + 1 < argc &&
                   (std::strcmp(argv[i + 1], "loopback") == 0 ||
                    std::strcmp(argv[i + 1], "delayed") == 0)) {
            only = argv[++i];
        } else if (arg == "--program" && i + 1 < argc) {
            program = argv[++i];
        } else if (arg.compare(0, 2, "--") != 0 && std::atoi(arg.c_str()) > 0) {
            runs = std::atoi(arg.c_str());
        } else {
            std::fprintf(stderr,
                         "usage: many_small_bench [runs per case, default 3] [--installers N, "
                         "default 100] [--rtt MS, default 20] [--program PATH] "
                         "[--case loopback|delayed]\n");
            return 2;
        }
    }
    if (installers > 100) {
        std::fprintf(stderr, "many_small_bench: a list holds at most 100 games\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    try {
        if (access(program.c_str(), X_OK) != 0) {
            Fail("no program at " + program);
        }
        CXvfb xvfb;
        UseDisplay(xvfb.Display());
        std::printf("program: %s\ndisplay: Xvfb %s, no window manager\n", program.c_str(),
                    xvfb.Display().c_str());
        std::printf("%d installers of %zu bytes, %d runs per case\n", installers, kInstallerBytes,
                    runs);
        if (only != "delayed") {
            RunCase("loopback", program, installers, runs, std::nullopt);
        }
        if (only != "loopback") {
            const std::string delayed = "through a forwarder with " + std::to_string(rtt) +
                                        " ms round trips (a new connection's handshake one more)";
            RunCase(delayed.c_str(), program, installers, runs, rtt);
        }
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "many_small_bench: %s\n", error.what());
        return 1;
    }
}
