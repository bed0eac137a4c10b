// The worker against `curl -o`, made fair: both clients are processes of their own, fetch the same
// body from the same loopback server and write it into the same folder, so they differ only in
// how they receive and write. Run once per target filesystem (a tmpfs, and the default TMPDIR),
// in rounds that alternate who goes first. Prints each client's wall and CPU time, the ratios
// ours/curl of the medians, the worker's peak resident size, and the server's own CPU per run so
// that a server bottleneck shows.
//
//   transfer_bench [MiB, default 1024] [rounds, default 5] [--server auto|nginx|catalogue]
//
// The server is nginx when it is installed (it sends the file with sendfile), else
// tools/catalogue-server. Every received file is compared with the served one.
//
//   transfer_bench --fetch URL BYTES
//
// is the worker's side alone, one transfer into $TMPDIR's private folder, as the benchmark runs it;
// it prints the resident size before the transfer, the peak (kB) and the transfer's seconds. Run
// it under a profiler against the same server.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/magic.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/game_list.h"
#include "catalogue/stored_files.h"
#include "system/messages.h"
#include "system/thread.h"
#include "transfer/testthread.h"
#include "transfer/transfer_job.h"
#include "transfer/transfer_notices.h"

namespace {

constexpr const char* kBodyName = "body.bin";
constexpr const char* kBodyPath = "/files/body.bin";

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what);
}

// The server's process group and the running client, ended at once by a stopping signal (Ctrl+C,
// a closed output pipe): an nginx master killed outright would leave its worker running. The
// benchmark then fails through its usual path, which removes its folders.
std::atomic<pid_t> g_serverGroup{0};
std::atomic<pid_t> g_client{0};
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

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// "min / median / max" of a series.
std::string Spread(const std::vector<double>& values, const char* format) {
    char text[160];
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    std::string f = std::string(format) + " / " + format + " / " + format;
    std::snprintf(text, sizeof text, f.c_str(), *low, Median(values), *high);
    return text;
}

// A kB figure from /proc/self/status ("VmRSS", "VmHWM").
long StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    const std::string prefix = std::string(field) + ":";
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
        }
    }
    return -1;
}

// ---- the worker's side: a process that runs one transfer the way the program does -------------

int FetchMain(int argc, char** argv, const std::string& url, std::int64_t size) {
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

    GameRecord& record = g_gameList[0];
    std::snprintf(record.url, sizeof record.url, "%s", url.c_str());
    std::snprintf(record.installerFile, sizeof record.installerFile, "%s", kBodyName);
    record.sizeKb = static_cast<std::int32_t>(size / 1024);
    const TransferJob job = InstallerTransferJob(record);
    if (job.target.empty()) {
        std::fprintf(stderr, "transfer_bench: no private directory under TMPDIR\n");
        return 1;
    }

    const long rssBefore = StatusKb("VmRSS");
    const double start = Now();
    auto* worker = new testthread(window.GetSafeHwnd(), job);
    worker->CreateThread(0, 0, nullptr);
    loop.exec();
    while (CWinThread::RunningThreads() > 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    const double transferWall = Now() - start;
    // The high-water mark of this process, so the whole transfer is in it.
    std::printf("%ld %ld %.6f\n", rssBefore, StatusKb("VmHWM"), transferWall);
    return outcome == TransferOutcome::Completed ? 0 : 1;
}

// ---- the benchmark's side ----------------------------------------------------------------------

// A folder of our own, removed with everything in it.
class CScratch {
  public:
    explicit CScratch(const std::string& base, const char* prefix) {
        std::string path = base + "/" + prefix + "-XXXXXX";
        if (mkdtemp(path.data()) == nullptr) {
            Fail("cannot make a folder in " + base + ": " + std::strerror(errno));
        }
        m_path = path;
    }
    ~CScratch() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    CScratch(const CScratch&) = delete;
    CScratch& operator=(const CScratch&) = delete;
    const std::string& Path() const { return m_path; }

  private:
    std::string m_path;
};

bool IsTmpfs(const std::string& path) {
    struct statfs info {};
    return statfs(path.c_str(), &info) == 0 && info.f_type == TMPFS_MAGIC;
}

// The type of the filesystem `path` is on, from the mount that holds it.
std::string FileSystemOf(const std::string& path) {
    std::error_code error;
    const std::string real = std::filesystem::canonical(path, error).string();
    std::ifstream mounts("/proc/self/mountinfo");
    std::string best;
    std::string type = "unknown";
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        fields >> id >> parent >> device >> root >> point;
        std::string field;
        while (fields >> field && field != "-") {
        }
        std::string fsType;
        fields >> fsType;
        const bool holds = real == point || point == "/" ||
                           (real.compare(0, point.size(), point) == 0 && real[point.size()] == '/');
        // Later mounts on the same point hide earlier ones.
        if (holds && point.size() >= best.size()) {
            best = point;
            type = fsType;
        }
    }
    return type + (IsTmpfs(path) ? "" : ", not tmpfs");
}

// A pseudo-random body, so a misplaced or repeated block cannot pass the comparison.
void WriteBody(const std::string& path, std::int64_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        Fail("cannot write " + path);
    }
    std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (std::int64_t done = 0; done < size;) {
        for (std::uint64_t& word : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        const std::size_t bytes = static_cast<std::size_t>(
            std::min<std::int64_t>(size - done, static_cast<std::int64_t>(block.size() * 8)));
        if (write(fd, block.data(), bytes) != static_cast<ssize_t>(bytes)) {
            close(fd);
            Fail("cannot write " + path);
        }
        done += static_cast<std::int64_t>(bytes);
    }
    close(fd);
}

// True when both files hold the same bytes.
bool SameContent(const std::string& a, const std::string& b) {
    std::ifstream first(a, std::ios::binary);
    std::ifstream second(b, std::ios::binary);
    if (!first || !second) {
        return false;
    }
    std::vector<char> x(1 << 20), y(1 << 20);
    for (;;) {
        first.read(x.data(), static_cast<std::streamsize>(x.size()));
        second.read(y.data(), static_cast<std::streamsize>(y.size()));
        if (first.gcount() != second.gcount() ||
            std::memcmp(x.data(), y.data(), static_cast<std::size_t>(first.gcount())) != 0) {
            return false;
        }
        if (first.gcount() == 0) {
            return true;
        }
    }
}

// CPU time of a task group from its tasks' schedstat (nanoseconds on the CPU, user and kernel).
double TaskGroupCpu(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    double total = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream stat(task.path() / "schedstat");
        double ns = 0;
        if (stat >> ns) {
            total += ns / 1e9;
        }
    }
    return total;
}

// The processes whose parent is `parent`.
std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return children;
    }
    while (dirent* entry = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) {
            continue;
        }
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        // pid (comm) state ppid ...; comm may hold blanks, so read after its last ')'.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        pid_t ppid = 0;
        if (rest >> state >> ppid && ppid == parent) {
            children.push_back(pid);
        }
    }
    closedir(proc);
    return children;
}

int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    if (fd >= 0) {
        close(fd);
    }
    return port;
}

bool Accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool connected =
        fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) {
        close(fd);
    }
    return connected;
}

// Starts `argv` as a child that dies with this process; its stdout goes to `out` when given. A
// server leads a process group of its own, which its workers join.
pid_t Spawn(const std::vector<std::string>& argv, int out = -1, bool ownGroup = false) {
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) {
            _exit(127);
        }
        if (ownGroup) {
            setpgid(0, 0);
        }
        if (out >= 0) {
            dup2(out, STDOUT_FILENO);
        }
        execvp(args[0], args.data());
        _exit(127);
    }
    if (ownGroup && child > 0) {
        setpgid(child, child);  // whichever side runs first
        g_serverGroup = child;
    }
    return child;
}

class CServer {
  public:
    virtual ~CServer() { Stop(); }
    // The server's CPU seconds so far, all its processes and threads.
    virtual double Cpu() const { return TaskGroupCpu(m_pid); }
    int Port() const { return m_port; }
    const std::string& Description() const { return m_description; }

    void Stop() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            // Left unreaped for the moment, so its group id cannot be taken by another process
            // while any worker it left behind is swept away.
            siginfo_t info{};
            waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOWAIT);
            kill(-m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            g_serverGroup = 0;
            m_pid = -1;
        }
    }

  protected:
    // Waits up to 10 s for the port to take connections while the child lives.
    bool WaitUntilUp() {
        const double deadline = Now() + 10;
        while (Now() < deadline) {
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                g_serverGroup = 0;
                m_pid = -1;
                return false;
            }
            if (Accepts(m_port)) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    pid_t m_pid = -1;
    int m_port = 0;
    std::string m_description;
};

std::string FindNginx() {
    std::vector<std::string> places = {"/usr/sbin", "/usr/local/sbin"};
    if (const char* path = std::getenv("PATH")) {
        std::istringstream dirs(path);
        for (std::string dir; std::getline(dirs, dir, ':');) {
            places.push_back(dir);
        }
    }
    for (const std::string& dir : places) {
        const std::string candidate = dir + "/nginx";
        if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

std::string NginxVersion(const std::string& binary) {
    std::string version;
    const std::string command = "'" + binary + "' -v 2>&1";
    if (FILE* out = popen(command.c_str(), "r")) {
        char line[256];
        if (std::fgets(line, sizeof line, out) != nullptr) {
            version = line;
            version.erase(version.find_last_not_of("\r\n") + 1);
            const std::size_t slash = version.find('/');
            if (slash != std::string::npos) {
                version = version.substr(slash + 1);
            }
        }
        pclose(out);
    }
    return version;
}

// nginx as a child in the foreground, with a configuration of our own in `folder`, serving
// `root` with sendfile.
class CNginx : public CServer {
  public:
    CNginx(const std::string& binary, const std::string& folder, const std::string& root)
        : m_binary(binary) {
        for (int attempt = 0; attempt < 5 && m_pid <= 0; ++attempt) {
            m_port = FreePort();
            const std::string config = folder + "/nginx.conf";
            WriteConfig(config, folder, root);
            const std::string log = folder + "/error.log";
            m_pid = Spawn({binary, "-p", folder + "/", "-c", config, "-e", log}, -1, true);
            if (!WaitUntilUp()) {
                Stop();  // most likely the port was taken in between: try another
            }
        }
        if (m_pid <= 0) {
            std::ifstream log(folder + "/error.log");
            std::stringstream text;
            text << log.rdbuf();
            Fail("nginx did not come up; its log:\n" + text.str());
        }
        // The master forks its worker after it listens.
        for (const double deadline = Now() + 10; ChildrenOf(m_pid).empty() && Now() < deadline;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        m_description = "nginx " + NginxVersion(binary) + " (" + binary +
                        "), sendfile on, its worker process running as " + WorkerUser();
    }

    // The master and its workers.
    double Cpu() const override {
        double total = TaskGroupCpu(m_pid);
        for (pid_t worker : ChildrenOf(m_pid)) {
            total += TaskGroupCpu(worker);
        }
        return total;
    }

  private:
    // Who the workers run as, from their own status: the user directive, obeyed by a master
    // started as root.
    std::string WorkerUser() const {
        for (pid_t worker : ChildrenOf(m_pid)) {
            std::ifstream status("/proc/" + std::to_string(worker) + "/status");
            for (std::string line; std::getline(status, line);) {
                if (line.compare(0, 4, "Uid:") == 0) {
                    const uid_t uid =
                        static_cast<uid_t>(std::strtoul(line.c_str() + 4, nullptr, 10));
                    const passwd* user = getpwuid(uid);
                    return user != nullptr ? user->pw_name : std::to_string(uid);
                }
            }
        }
        return "(no worker found)";
    }

    void WriteConfig(const std::string& path, const std::string& folder, const std::string& root) {
        std::ofstream config(path);
        config << "daemon off;\n"
                  "worker_processes 1;\n"
                  "pid "
               << folder << "/nginx.pid;\n"
               << "error_log " << folder << "/error.log warn;\n";
        // Started by root, the master switches its workers to `user`, by default nobody:nobody,
        // which Debian lacks (its group is nogroup) and which could not read our private folders:
        // keep them on this process's own user.
        if (geteuid() == 0) {
            const passwd* user = getpwuid(geteuid());
            const group* grp = getgrgid(getegid());
            if (user == nullptr || grp == nullptr) {
                Fail("cannot name this process's user and group for nginx");
            }
            config << "user " << user->pw_name << " " << grp->gr_name << ";\n";
        }
        config << "events { worker_connections 64; }\n"
                  "http {\n"
                  "  access_log off;\n"
                  "  sendfile on;\n"
                  "  tcp_nopush on;\n"
                  "  default_type application/octet-stream;\n"
                  "  types { }\n";
        // The compiled-in temporary folders live under /var/lib/nginx, which may not exist.
        for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
            if (HasModule(temp)) {
                config << "  " << temp << "_temp_path " << folder << "/" << temp << ";\n";
            }
        }
        config << "  server {\n"
                  "    listen 127.0.0.1:"
               << m_port << ";\n"
               << "    root " << root << ";\n"
               << "  }\n"
                  "}\n";
        if (!config) {
            Fail("cannot write " + path);
        }
    }

    // Whether the binary was built with the module whose temp path directive is `<name>_temp_path`.
    bool HasModule(const std::string& name) {
        if (name == "client_body") {
            return true;
        }
        if (m_configure.empty()) {
            m_configure = " ";
            if (FILE* out = popen(("'" + m_binary + "' -V 2>&1").c_str(), "r")) {
                char buffer[4096];
                while (std::fgets(buffer, sizeof buffer, out) != nullptr) {
                    m_configure += buffer;
                }
                pclose(out);
            }
        }
        return m_configure.find("--without-http_" + name + "_module") == std::string::npos;
    }

    std::string m_binary;
    std::string m_configure;
};

// tools/catalogue-server as a child: httplib, 64 KiB reads and socket writes.
class CCatalogueServer : public CServer {
  public:
    explicit CCatalogueServer(const std::string& root) {
        int report[2];
        if (pipe2(report, O_CLOEXEC) != 0) {
            Fail("no pipe");
        }
        m_pid = Spawn({CATALOGUE_SERVER, "--port", "0", "--root", root}, report[1], true);
        close(report[1]);
        std::string line;
        char c = 0;
        while (read(report[0], &c, 1) == 1 && c != '\n') {
            line += c;
        }
        close(report[0]);
        if (line.compare(0, 5, "port ") != 0) {
            Fail("the catalogue server did not come up (" CATALOGUE_SERVER ")");
        }
        m_port = std::atoi(line.c_str() + 5);
        if (!WaitUntilUp()) {
            Fail("the catalogue server does not take connections");
        }
        m_description = "tools/catalogue-server (" CATALOGUE_SERVER ")";
    }
};

struct Run {
    double wall = 0;
    double cpu = 0;
    double serverCpu = 0;
    double transferWall = 0;  // ours: from the worker's start to its end, without the start-up
    double peakRssMiB = 0;    // ours only
    double startRssMiB = 0;   // ours only: before the transfer began
};

// Runs `argv` to its end; wall time from fork to reaping, CPU from the child's own usage.
Run RunClient(const std::vector<std::string>& argv, const CServer& server, std::string& output) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        Fail("no pipe");
    }
    if (g_stopSignal != 0) {
        Fail("stopped");
    }
    const double serverBefore = server.Cpu();
    const double start = Now();
    const pid_t child = Spawn(argv, out[1]);
    g_client = child;
    close(out[1]);
    output.clear();
    char buffer[256];
    for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;) {
        output.append(buffer, static_cast<std::size_t>(got));
    }
    close(out[0]);
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) {
        Fail("lost a client process");
    }
    g_client = 0;
    Run run;
    run.wall = Now() - start;
    run.serverCpu = server.Cpu() - serverBefore;
    run.cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        Fail(argv[0] + " failed (wait status " + std::to_string(status) + ")");
    }
    return run;
}

struct Series {
    std::vector<double> wall, cpu, serverCpu;
};

struct TargetResult {
    std::string name;
    Series ours, curl;
    std::vector<double> wallRatio, cpuRatio, peakRss, startRss, startup;
};

TargetResult MeasureTarget(const std::string& name, const std::string& base, const CServer& server,
                           const std::string& body, std::int64_t size, int rounds,
                           const std::string& self) {
    CScratch scratch(base, "plumwick-transfer");
    std::printf("\ntarget %s: %s (%s)\n", name.c_str(), scratch.Path().c_str(),
                FileSystemOf(scratch.Path()).c_str());
    setenv("TMPDIR", scratch.Path().c_str(), 1);
    // The file the worker writes; curl writes the same path, one after the other.
    const std::string target = StoredFilePath(kBodyName);
    if (target.empty()) {
        Fail("no private directory under " + scratch.Path());
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + kBodyPath;
    const std::vector<std::string> ours = {self, "--fetch", url, std::to_string(size)};
    // -q: no ~/.curlrc, so curl runs as configured here and nowhere else.
    const std::vector<std::string> curl = {"curl", "-q", "-sS", "-f", "-o", target, url};

    TargetResult result;
    result.name = name;
    for (int round = 0; round < rounds; ++round) {
        Run pair[2];
        for (int turn = 0; turn < 2; ++turn) {
            const bool isOurs = (round + turn) % 2 == 0;  // who goes first alternates
            std::string output;
            Run run = RunClient(isOurs ? ours : curl, server, output);
            if (!SameContent(body, target)) {
                Fail(std::string(isOurs ? "the worker's" : "curl's") +
                     " file differs from the body");
            }
            if (isOurs) {
                long before = 0, peak = 0;
                if (std::sscanf(output.c_str(), "%ld %ld %lf", &before, &peak, &run.transferWall) !=
                    3) {
                    Fail("the worker gave no report: " + output);
                }
                run.startRssMiB = static_cast<double>(before) / 1024.0;
                run.peakRssMiB = static_cast<double>(peak) / 1024.0;
                std::printf(
                    "round %d  ours  wall %.3f s  cpu %.3f s  server cpu %.3f s  "
                    "peak RSS %.1f MiB (%.1f before the transfer)  start-up %.3f s\n",
                    round + 1, run.wall, run.cpu, run.serverCpu, run.peakRssMiB, run.startRssMiB,
                    run.wall - run.transferWall);
            } else {
                std::printf("round %d  curl  wall %.3f s  cpu %.3f s  server cpu %.3f s\n",
                            round + 1, run.wall, run.cpu, run.serverCpu);
            }
            std::fflush(stdout);
            pair[isOurs ? 0 : 1] = run;
            unlink(target.c_str());
            // Written-back pages of one run must not slow the next one down.
            sync();
        }
        for (int i = 0; i < 2; ++i) {
            Series& series = i == 0 ? result.ours : result.curl;
            series.wall.push_back(pair[i].wall);
            series.cpu.push_back(pair[i].cpu);
            series.serverCpu.push_back(pair[i].serverCpu);
        }
        result.wallRatio.push_back(pair[0].wall / pair[1].wall);
        result.cpuRatio.push_back(pair[0].cpu / pair[1].cpu);
        result.peakRss.push_back(pair[0].peakRssMiB);
        result.startRss.push_back(pair[0].startRssMiB);
        result.startup.push_back(pair[0].wall - pair[0].transferWall);
    }
    return result;
}

void PrintSummary(const TargetResult& r, double mib) {
    const double wallRatio = Median(r.ours.wall) / Median(r.curl.wall);
    const double cpuRatio = Median(r.ours.cpu) / Median(r.curl.cpu);
    const double peak = *std::max_element(r.peakRss.begin(), r.peakRss.end());
    std::printf("\n%s, min / median / max over %zu rounds:\n", r.name.c_str(), r.ours.wall.size());
    std::printf("  wall  ours %s s   curl %s s\n", Spread(r.ours.wall, "%.3f").c_str(),
                Spread(r.curl.wall, "%.3f").c_str());
    std::printf("  cpu   ours %s s   curl %s s\n", Spread(r.ours.cpu, "%.3f").c_str(),
                Spread(r.curl.cpu, "%.3f").c_str());
    std::printf("  server cpu  while ours %s s   while curl %s s\n",
                Spread(r.ours.serverCpu, "%.3f").c_str(), Spread(r.curl.serverCpu, "%.3f").c_str());
    std::printf(
        "  ratio ours/curl of the medians: wall %.3f (goal <= 0.9), cpu %.3f (goal <= 0.8)\n",
        wallRatio, cpuRatio);
    std::printf("  ratio ours/curl within each round: wall %s, cpu %s\n",
                Spread(r.wallRatio, "%.3f").c_str(), Spread(r.cpuRatio, "%.3f").c_str());
    std::printf("  our peak RSS %s MiB, max %.1f (goal < 20); before the transfer %s MiB\n",
                Spread(r.peakRss, "%.1f").c_str(), peak, Spread(r.startRss, "%.1f").c_str());
    std::printf("  our process start-up (wall minus the transfer) %s s\n",
                Spread(r.startup, "%.3f").c_str());
    std::printf("  throughput at the median: ours %.0f MiB/s, curl %.0f MiB/s\n",
                mib / Median(r.ours.wall), mib / Median(r.curl.wall));
    // A server busy for most of a client's wall time is what limits both.
    const double busy = std::max(Median(r.ours.serverCpu) / Median(r.ours.wall),
                                 Median(r.curl.serverCpu) / Median(r.curl.wall));
    if (busy > 0.8) {
        std::printf("  note: the server is on the CPU for %.0f%% of a run: it may be the limit\n",
                    busy * 100);
    }
}

int BenchMain(std::int64_t mib, int rounds, const std::string& serverChoice) {
    const std::int64_t size = mib * 1024 * 1024;
    const char* tmpdir = std::getenv("TMPDIR");
    const std::string defaultTemp = tmpdir != nullptr && *tmpdir == '/' ? tmpdir : "/tmp";
    const std::string tmpfs = IsTmpfs("/dev/shm") ? "/dev/shm" : "";
    for (const char* proxy : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy",
                              "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
        unsetenv(proxy);
    }
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        Fail("cannot name this program");
    }
    self[length] = '\0';

    // The served body sits in memory when it can, so the server never waits for a disk.
    CScratch serve(tmpfs.empty() ? defaultTemp : tmpfs, "plumwick-serve");
    std::filesystem::create_directory(serve.Path() + "/files");
    const std::string body = serve.Path() + "/files/" + kBodyName;
    WriteBody(body, size);

    const std::string nginx = FindNginx();
    std::unique_ptr<CServer> server;
    if (serverChoice == "nginx" || (serverChoice == "auto" && !nginx.empty())) {
        if (nginx.empty()) {
            Fail("nginx is not installed (apt-get install nginx-light)");
        }
        server = std::make_unique<CNginx>(nginx, serve.Path(), serve.Path());
    } else {
        server = std::make_unique<CCatalogueServer>(serve.Path());
    }

    std::printf("server: %s, port %d\n", server->Description().c_str(), server->Port());
    if (nginx.empty()) {
        std::printf(
            "        nginx is not installed; for the sendfile server: "
            "apt-get install nginx-light (or nginx)\n");
    }
    std::printf("body:   %lld MiB, %s (%s)\n", static_cast<long long>(mib), body.c_str(),
                FileSystemOf(body).c_str());
    std::printf(
        "runs:   %d rounds per target, alternating who goes first; both clients are "
        "processes of their own, timed from fork to exit\n",
        rounds);

    std::vector<TargetResult> results;
    if (tmpfs.empty()) {
        std::printf("\nno tmpfs target: /dev/shm is not a tmpfs here\n");
    } else {
        results.push_back(MeasureTarget("tmpfs", tmpfs, *server, body, size, rounds, self));
    }
    results.push_back(
        MeasureTarget("default TMPDIR", defaultTemp, *server, body, size, rounds, self));
    server->Stop();
    for (const TargetResult& result : results) {
        PrintSummary(result, static_cast<double>(mib));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--fetch") == 0) {
        return FetchMain(argc, argv, argv[2], std::strtoll(argv[3], nullptr, 10));
    }
    std::vector<std::string> numbers;
    std::string server = "auto";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--server" && i + 1 < argc) {
            server = argv[++i];
        } else if (arg.compare(0, 2, "--") != 0) {
            numbers.push_back(arg);
        } else {
            numbers.clear();
            server.clear();
            break;
        }
    }
    const long long mib = numbers.size() > 0 ? std::atoll(numbers[0].c_str()) : 1024;
    const int rounds = numbers.size() > 1 ? std::atoi(numbers[1].c_str()) : 5;
    if ((server != "auto" && server != "nginx" && server != "catalogue") || numbers.size() > 2 ||
        mib <= 0 || mib >= 2048 || rounds <= 0) {
        std::fprintf(stderr,
                     "usage: transfer_bench [MiB 1..2047, default 1024] [rounds, default 5] "
                     "[--server auto|nginx|catalogue]\n");
        return 2;
    }
    CatchStopSignals();
    try {
        return BenchMain(mib, rounds, server);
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
