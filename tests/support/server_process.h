// The real catalogue server binary, started as a child process on a port of its own.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class CServerProcess {
  public:
    CServerProcess() = default;
    ~CServerProcess();
    CServerProcess(const CServerProcess&) = delete;
    CServerProcess& operator=(const CServerProcess&) = delete;

    // Starts the server with `--port 0` and `arguments`, and waits for its "port N" line.
    // False (with the reason in Error()) when it did not come up.
    bool Start(const std::vector<std::string>& arguments);

    // Sends `signal` and waits for the end. The wait status, or -1 when it did not end in time
    // (it is then killed).
    int Stop(int signal);

    int Port() const { return m_port; }
    pid_t Pid() const { return m_pid; }
    const std::string& Error() const { return m_error; }

  private:
    pid_t m_pid = -1;
    int m_port = 0;
    std::string m_error;
};
