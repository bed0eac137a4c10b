/*
 * Starts and ends child processes, reads their figures from /proc and does the small sums for
 * reporting them. A child from Spawn still has to be reaped, through Reap or through EndChild,
 * which kills when Reap runs out of time. Deadlines use the monotonic Now, so a change of the
 * system clock does not disturb them. Spawn and CScratchFolder throw through Fail, while the /proc
 * readers return -1.
 */
#include "bench/common/process.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    // With four values 1, 2, 3, 4 the middle pair at indexes 1 and 2 gives 2.5.
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string Spread(const std::vector<double>& values, const char* format, double scale) {
    if (values.empty()) {
        return "-";
    }
    char text[160];
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    // `format` must take exactly one double, since it is repeated for the three figures: "%.1f"
    // becomes "%.1f / %.1f / %.1f".
    const std::string f = std::string(format) + " / " + format + " / " + format;
    std::snprintf(text, sizeof text, f.c_str(), *low * scale, Median(values) * scale,
                  *high * scale);
    return text;
}

pid_t Spawn(const std::vector<std::string>& argv, int out, int err, bool ownGroup) {
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have died before prctl took effect, and then no signal would ever come; a
        // changed parent id shows that.
        if (getppid() != parent) {
            _exit(127);
        }
        if (ownGroup) {
            setpgid(0, 0);
        }
        if (out >= 0) {
            dup2(out, STDOUT_FILENO);
        }
        if (err >= 0) {
            dup2(err, STDERR_FILENO);
        }
        execvp(args[0], args.data());
        // exec returns only on failure; _exit then ends the child without running exit handlers or
        // flushing buffers copied from the parent.
        _exit(127);
    }
    if (child < 0) {
        Fail("cannot fork");
    }
    if (ownGroup) {
        setpgid(child, child);  // whichever side runs first
    }
    return child;
}

bool Reap(pid_t pid, double seconds, int& status) {
    const double deadline = Now() + seconds;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        // ECHILD means there is nothing left to wait for, so it counts as ended, but `status`
        // keeps the caller's value.
        if (done == pid || (done < 0 && errno == ECHILD)) {
            return true;
        }
        if (Now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

int EndChild(pid_t pid, int signal, double seconds) {
    int status = 0;
    kill(pid, signal);
    if (!Reap(pid, seconds, status)) {
        kill(pid, SIGKILL);
        // This wait needs no limit, as SIGKILL cannot be caught or ignored.
        waitpid(pid, &status, 0);
    }
    return status;
}

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

// Port 0 lets the kernel choose, and getsockname tells which it took. The port is released on
// close, so another process could take it before the caller does. Returns 0 on failure.
int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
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
    sockaddr_in address = Loopback(port);
    const bool connected =
        fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) {
        close(fd);
    }
    return connected;
}

double ProcessCpu(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // pid (comm) state ...; comm may hold blanks, so count fields after its last ')'.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    // Skips ") " so that the stream starts at field 3; the loop then drops fields 3 to 13, leaving
    // utime next.
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    // utime and stime are the 14th and 15th fields; the state is the 3rd.
    for (int n = 3; n < 14 && fields >> field; ++n) {
    }
    if (!(fields >> user >> system)) {
        return -1;
    }
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long StatusKb(pid_t pid, const char* field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    // The colon keeps a field name from matching a longer one that starts the same.
    const std::string prefix = std::string(field) + ":";
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
        }
    }
    return -1;
}

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

CScratchFolder::CScratchFolder(const std::string& base, const char* prefix) {
    // mkdtemp replaces the six X in place, so it needs a writable string ending in them.
    std::string path = base + "/" + prefix + "-XXXXXX";
    if (mkdtemp(path.data()) == nullptr) {
        Fail("cannot make a folder in " + base + ": " + std::strerror(errno));
    }
    m_path = path;
}

CScratchFolder::~CScratchFolder() {
    // With an error code, remove_all reports a failure here instead of throwing out of a
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}
