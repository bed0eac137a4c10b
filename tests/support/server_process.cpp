/*
 * Runs the server binary as a child process and learns its port from the first line it prints.
 * Start forks with standard output tied to a pipe and reads until a newline, the pipe's end or the
 * deadline. A failed wait leaves the child's pid in place, so Stop or the destructor still ends
 * and reaps it.
 */
#include "tests/support/server_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(20);
constexpr auto kStopTimeout = std::chrono::seconds(20);

}  // namespace

CServerProcess::~CServerProcess() {
    if (m_pid > 0) {
        Stop(SIGKILL);
    }
}

bool CServerProcess::Start(const std::vector<std::string>& arguments) {
    int out[2];
    if (pipe(out) != 0) {
        m_error = "no pipe";
        return false;
    }
    std::vector<std::string> all = {CATALOGUE_SERVER, "--port", "0"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all) {
        // These pointers refer to the strings in `all`, which must not change or go away before
        // execv.
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    m_pid = fork();
    if (m_pid == 0) {
        // A server that outlived a test process killed on its time-out would hold its port.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // With the parent's write end open, a child that died early would never show as end of file,
    // and the loop would run to its deadline.
    close(out[1]);
    if (m_pid < 0) {
        close(out[0]);
        m_error = "fork failed";
        return false;
    }

    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{out[0], POLLIN, 0};
        // The 100 ms limit lets a silent server's wait get back to the deadline check.
        if (poll(&ready, 1, 100) <= 0) {
            continue;
        }
        char buffer[64];
        const ssize_t got = read(out[0], buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        line.append(buffer, static_cast<std::size_t>(got));
    }
    close(out[0]);
    // The newline proves the number is complete: "port 80" might be the start of "port 8080". The
    // digits begin at offset 5, after "port ".
    if (line.rfind("port ", 0) != 0 || line.find('\n') == std::string::npos) {
        m_error = "no port line, got \"" + line + "\"";
        return false;
    }
    m_port = std::atoi(line.c_str() + 5);
    return m_port > 0;
}

int CServerProcess::Stop(int signal) {
    if (m_pid <= 0) {
        return -1;
    }
    kill(m_pid, signal);
    const auto deadline = std::chrono::steady_clock::now() + kStopTimeout;
    int status = 0;
    while (waitpid(m_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
            m_pid = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The child is reaped, so its pid may be reused; -1 keeps a second Stop or the destructor from
    // signalling a stranger.
    m_pid = -1;
    return status;
}
