/*
 * Starts the benchmark's loopback servers as child processes and measures the CPU time they use.
 * Each concrete server picks or learns its port in its constructor, waits until connections are
 * accepted and composes a description; the base class ends the process when the object goes. CPU
 * figures come from /proc, where nginx's master is found to have workers by looking for processes
 * that name it as their parent. The pid of a started server is also kept in g_serverGroup, so a
 * signal handler can reach it without the object.
 */
#include "bench/transfer/servers.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

std::atomic<pid_t> g_serverGroup{0};

namespace {

// CServer::Stop signals -pid, so the child must lead a process group whose id is its own pid. The
// pid is published at once, before any wait for the server to come up.
pid_t SpawnServer(const std::vector<std::string>& argv, int out) {
    const pid_t pid = Spawn(argv, out, -1, true);
    g_serverGroup = pid;
    return pid;
}

}  // namespace

// CPU time of a task group from its tasks' schedstat (nanoseconds on the CPU, user and kernel).
double TaskGroupCpu(pid_t pid) {
    // The error_code form of the iterator gives an empty range when the process is gone, so the
    // total is then 0 rather than an exception.
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    double total = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream stat(task.path() / "schedstat");
        double ns = 0;
        // Only the first field is read, the time on the CPU: 250000000 ns adds 0.25. A task that
        // ended after being listed fails to read and adds nothing.
        if (stat >> ns) {
            total += ns / 1e9;
        }
    }
    return total;
}

namespace {

// The processes whose parent is `parent`.
std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return children;
    }
    while (dirent* entry = readdir(proc)) {
        // Names that are not numbers, such as "self", give 0 here and are skipped.
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) {
            continue;
        }
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        // pid (comm) state ppid ...; comm may hold blanks, so read after its last ')'.
        const std::size_t close = line.rfind(')');
        // A process that ended since it was listed leaves the line empty, and so ends up here.
        if (close == std::string::npos) {
            continue;
        }
        // For "42 (a) b) S 7 ..." the text after the last ')' is " S 7 ...", which gives state S
        // and parent 7.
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

}  // namespace

// The two sbin folders come first because an ordinary user's PATH often lacks them; the first
// executable match wins.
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
        // An empty PATH entry would turn into "/nginx" in the root folder, so it is passed over.
        if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

namespace {

std::string NginxVersion(const std::string& binary) {
    std::string version;
    // nginx prints its version on stderr, hence the redirection into the pipe.
    const std::string command = "'" + binary + "' -v 2>&1";
    if (FILE* out = popen(command.c_str(), "r")) {
        char line[256];
        if (std::fgets(line, sizeof line, out) != nullptr) {
            version = line;
            // For a line of nothing but line ends the search gives npos, and npos + 1 is 0, so the
            // whole text is erased.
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
    CNginx(const std::string& binary, const std::string& folder, const std::string& root,
           const PrivateCa* tls)
        : m_binary(binary), m_tls(tls) {
        // A port from FreePort is only known to be free at that moment, so each of up to five
        // attempts takes new ports and rewrites the configuration. A positive m_pid after an
        // attempt means the server is up, which ends the loop.
        for (int attempt = 0; attempt < 5 && m_pid <= 0; ++attempt) {
            m_port = FreePort();
            m_tlsPort = tls != nullptr ? FreePort() : 0;
            m_h2Port = tls != nullptr ? FreePort() : 0;
            const std::string config = folder + "/nginx.conf";
            WriteConfig(config, folder, root);
            const std::string log = folder + "/error.log";
            m_pid = SpawnServer({binary, "-p", folder + "/", "-c", config, "-e", log}, -1);
            // When the child has exited by itself, WaitUntilUp has already reaped it and set m_pid
            // to -1, so Stop does nothing; after a timeout or a refused TLS port, Stop ends the
            // live child. Either way m_pid is no longer positive and the loop may go on.
            if (!WaitUntilUp() || (tls != nullptr && (!Accepts(m_tlsPort) || !Accepts(m_h2Port)))) {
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
        if (tls != nullptr) {
            m_description += "; TLS 1.3 from a private CA on ports " + std::to_string(m_tlsPort) +
                             " (HTTP/1.1) and " + std::to_string(m_h2Port) + " (HTTP/2)";
        }
    }

    // The master and its workers.
    double Cpu() const override {
        // The workers are looked up anew on each call, as they do the serving and the master's own
        // tasks do not include them.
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
                // For "Uid:\t1000\t1000..." strtoul skips the tab and stops at the next one,
                // giving the first number, the real user id. An id without an account is shown as
                // its number.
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
        // In the foreground the spawned process stays the master. If it went to the background,
        // the process behind m_pid would exit, which WaitUntilUp takes for a failed start.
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
            // nginx refuses a configuration with a directive it does not know, so the path is
            // written only for modules the binary has.
            if (HasModule(temp)) {
                config << "  " << temp << "_temp_path " << folder << "/" << temp << ";\n";
            }
        }
        config << "  server {\n"
                  "    listen 127.0.0.1:"
               << m_port << ";\n"
               << "    root " << root << ";\n"
               << "  }\n";
        // The plain server above is written in either case; these two come on top of it and differ
        // only in their port and the http2 flag.
        if (m_tls != nullptr) {
            // HTTP/2 only where it is offered, so each client speaks what the port says.
            for (const auto& [port, h2] :
                 {std::pair{m_tlsPort, false}, std::pair{m_h2Port, true}}) {
                config << "  server {\n"
                          "    listen 127.0.0.1:"
                       << port << " ssl" << (h2 ? " http2" : "") << ";\n"
                       << "    ssl_protocols TLSv1.3;\n"
                       << "    ssl_certificate " << m_tls->certFile << ";\n"
                       << "    ssl_certificate_key " << m_tls->keyFile << ";\n"
                       << "    root " << root << ";\n"
                       << "  }\n";
            }
        }
        config << "}\n";
        // A stream's failure state lasts, so a file that could not be opened is noticed here,
        // after all the insertions.
        if (!config) {
            Fail("cannot write " + path);
        }
    }

    // Whether the binary was built with the module whose temp path directive is `<name>_temp_path`.
    bool HasModule(const std::string& name) {
        // The request body's temporary path belongs to the core HTTP module, so there is no build
        // switch to look for.
        if (name == "client_body") {
            return true;
        }
        if (m_configure.empty()) {
            // The blank marks the question as asked, so a command that prints nothing is not run
            // again. With no switches found, every module then counts as present.
            m_configure = " ";
            if (FILE* out = popen(("'" + m_binary + "' -V 2>&1").c_str(), "r")) {
                char buffer[4096];
                while (std::fgets(buffer, sizeof buffer, out) != nullptr) {
                    m_configure += buffer;
                }
                pclose(out);
            }
        }
        // Modules in the standard build are listed only when left out: "proxy" is missing if
        // "--without-http_proxy_module" appears.
        return m_configure.find("--without-http_" + name + "_module") == std::string::npos;
    }

    std::string m_binary;
    const PrivateCa* m_tls;
    // The output of the binary's -V, fetched on first need and kept for the later modules and
    // start attempts.
    std::string m_configure;
};

// tools/catalogue-server as a child: httplib, 64 KiB reads and socket writes.
class CCatalogueServer : public CServer {
  public:
    // Port 0 leaves the choice to the server, which reports it as its first line of output. No
    // port is picked beforehand, so there is no retry as with nginx.
    explicit CCatalogueServer(const std::string& root) {
        int report[2];
        if (pipe2(report, O_CLOEXEC) != 0) {
            Fail("no pipe");
        }
        m_pid = SpawnServer({CATALOGUE_SERVER, "--port", "0", "--root", root}, report[1]);
        // With the parent's write end closed, a child that dies before reporting ends the read
        // below instead of leaving it waiting.
        close(report[1]);
        std::string line;
        char c = 0;
        // Read byte by byte up to the line end or the end of the pipe; a child that wrote nothing
        // leaves the line empty and fails the check for "port ".
        while (read(report[0], &c, 1) == 1 && c != '\n') {
            line += c;
        }
        close(report[0]);
        if (line.compare(0, 5, "port ") != 0) {
            Fail("the catalogue server did not come up (" CATALOGUE_SERVER ")");
        }
        // Skips the five characters of "port ", so "port 40123" gives 40123.
        m_port = std::atoi(line.c_str() + 5);
        if (!WaitUntilUp()) {
            Fail("the catalogue server does not take connections");
        }
        m_description = "tools/catalogue-server (" CATALOGUE_SERVER ")";
    }
};

}  // namespace

// The caller owns the server, and dropping the pointer stops it. `tls` may be null and is read
// only during construction, while the configuration is written.
std::unique_ptr<CServer> StartNginx(const std::string& binary, const std::string& folder,
                                    const std::string& root, const PrivateCa* tls) {
    return std::make_unique<CNginx>(binary, folder, root, tls);
}

// Returns only once the server takes connections; its TLS ports stay 0.
std::unique_ptr<CServer> StartCatalogueServer(const std::string& root) {
    return std::make_unique<CCatalogueServer>(root);
}
