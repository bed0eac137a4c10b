// The real program on a private X display, timed from outside: the display, the program as a
// child, and a watch on the private folder it downloads into.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

// A private Xvfb that picks its own display; it ends with this object.
class CXvfb {
  public:
    CXvfb();
    ~CXvfb();
    CXvfb(const CXvfb&) = delete;
    CXvfb& operator=(const CXvfb&) = delete;
    const std::string& Display() const { return m_display; }

  private:
    pid_t m_pid = -1;
    std::string m_display;
};

// Points this process's environment, which every child inherits, at `display` and away from the
// desktop session it may run in: no XDG_*, no Wayland, no session manager, no proxy exceptions.
void UseDisplay(const std::string& display);

// Every proxy variable at 127.0.0.1:`port`, loopback itself excepted: the compiled-in list host
// then reaches a loopback server, and installers named by a loopback address go there directly.
void ProxyTo(int port);

// The program's private folder under `tmpdir` ("<tmpdir>/Plumwick-<uid>/"), made ahead of the
// program with the mode it requires, so that it can be watched from the start.
std::string MakePrivateFolder(const std::string& tmpdir);

// The files created in a folder and the names renamed into it, each with the time its event was
// read (a thread of its own waits on inotify, so that is as it happens).
class CFolderWatch {
  public:
    explicit CFolderWatch(const std::string& folder);
    ~CFolderWatch();
    CFolderWatch(const CFolderWatch&) = delete;
    CFolderWatch& operator=(const CFolderWatch&) = delete;

    // When `name` was created, or renamed into the folder; -1 when that did not happen within
    // `seconds`.
    double Created(const std::string& name, double seconds);
    double MovedIn(const std::string& name, double seconds);
    // Waits up to `seconds` until `count` names starting with `prefix` have been renamed in; the
    // times of those so far.
    std::map<std::string, double> MovedIn(const std::string& prefix, std::size_t count,
                                          double seconds);

  private:
    void Read();
    double Wait(const std::map<std::string, double>& events, const std::string& name,
                double seconds);

    int m_fd = -1;
    bool m_stop = false;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::map<std::string, double> m_created;
    std::map<std::string, double> m_movedIn;
    std::thread m_reader;
};

// The real program, started with this process's environment, its output in `log`.
class CProgram {
  public:
    CProgram(const std::string& binary, const std::string& log);
    ~CProgram();
    CProgram(const CProgram&) = delete;
    CProgram& operator=(const CProgram&) = delete;

    pid_t Pid() const { return m_pid; }
    double Started() const { return m_started; }
    bool Running();
    // Its high-water mark of resident memory so far, in kB; -1 once it has ended.
    long PeakRssKb() const;
    // Leaves as a logout does (SIGTERM: the clean-up runs); the wait status, or -1 when it had to
    // be killed.
    int End(double seconds = 10);
    std::string Output() const;

  private:
    pid_t m_pid = -1;
    double m_started = 0;
    std::string m_log;
};
