// The loopback servers the transfer benchmark fetches from: nginx (sendfile) when installed, else
// tools/catalogue-server. Each leads a process group of its own, ended with it.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>

#include <signal.h>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "bench/common/process.h"
#include "bench/transfer/tls.h"

// The running server's process group, for the stop signal's handler to end at once.
extern std::atomic<pid_t> g_serverGroup;

// CPU time of a task group from its tasks' schedstat (seconds on the CPU, user and kernel).
double TaskGroupCpu(pid_t pid);

class CServer {
  public:
    virtual ~CServer() { Stop(); }
    // The server's CPU seconds so far, all its processes and threads.
    virtual double Cpu() const { return TaskGroupCpu(m_pid); }
    int Port() const { return m_port; }
    // TLS 1.3 ports, HTTP/1.1 only and HTTP/2 offered: 0 when the server has no TLS.
    int TlsPort() const { return m_tlsPort; }
    int H2Port() const { return m_h2Port; }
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
    int m_tlsPort = 0;
    int m_h2Port = 0;
    std::string m_description;
};

// nginx's path, or empty when it is not installed.
std::string FindNginx();
// nginx serving `root` with sendfile, its configuration and logs in `folder`; with `tls`, on two
// TLS 1.3 ports too, one without HTTP/2 and one that offers it.
std::unique_ptr<CServer> StartNginx(const std::string& binary, const std::string& folder,
                                    const std::string& root, const PrivateCa* tls = nullptr);
// tools/catalogue-server serving `root`.
std::unique_ptr<CServer> StartCatalogueServer(const std::string& root);
