/*
 * Runs the real program on a display of its own and times what appears in its download folder.
 * UseDisplay and ProxyTo have to be called before a CProgram is made, because the child takes its
 * environment at that moment. A CFolderWatch has to exist before the first file of interest,
 * because inotify reports no earlier events. Its thread stores times from Now, the same clock as
 * CProgram::Started, so the two can be subtracted.
 */
#include "bench/common/program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "bench/common/process.h"

extern char** environ;

CXvfb::CXvfb() {
    int report[2];
    if (pipe(report) != 0) {
        Fail("no pipe");
    }
    // The child inherits this descriptor across exec, as pipe sets no close-on-exec flag, and Xvfb
    // is given its number.
    const std::string fd = std::to_string(report[1]);
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) {
            _exit(127);
        }
        close(report[0]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        // -noreset: a killed client must not make the server reset and refuse the next one.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
               "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the parent's write end closed, read sees the end of the stream if Xvfb exits early,
    // rather than poll waiting out its 30 seconds.
    close(report[1]);
    // Xvfb writes the display number once it accepts clients.
    pollfd wait{report[0], POLLIN, 0};
    std::string number;
    char c = 0;
    while (poll(&wait, 1, 30000) == 1 && read(report[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    close(report[0]);
    if (number.empty()) {
        Fail("Xvfb did not come up (is the xvfb package installed?)");
    }
    m_display = ":" + number;
}

CXvfb::~CXvfb() {
    if (m_pid > 0) {
        EndChild(m_pid, SIGTERM, 5);
    }
}

void UseDisplay(const std::string& display) {
    // Names are gathered first, since unsetenv changes the array that the loop walks.
    std::vector<std::string> names;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        if (name.compare(0, 4, "XDG_") == 0) {
            names.push_back(name);
        }
    }
    for (const std::string& name : names) {
        unsetenv(name.c_str());
    }
    for (const char* name :
         {"WAYLAND_DISPLAY", "XAUTHORITY", "SESSION_MANAGER", "DBUS_SESSION_BUS_ADDRESS"}) {
        unsetenv(name);
    }
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
}

void ProxyTo(int port) {
    const std::string proxy = "http://127.0.0.1:" + std::to_string(port);
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"}) {
        setenv(name, proxy.c_str(), 1);
    }
    // The upper-case NO_PROXY goes, so that the lower-case one set below is the only exception
    // list.
    for (const char* name : {"all_proxy", "ALL_PROXY", "NO_PROXY"}) {
        unsetenv(name);
    }
    setenv("no_proxy", "127.0.0.1", 1);
}

std::string MakePrivateFolder(const std::string& tmpdir) {
    const std::string folder = tmpdir + "/Plumwick-" + std::to_string(getuid()) + "/";
    // A folder that already exists is accepted, with its mode left as it is.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        Fail("cannot make " + folder);
    }
    return folder;
}

CFolderWatch::CFolderWatch(const std::string& folder) {
    m_fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (m_fd < 0 || inotify_add_watch(m_fd, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
        Fail("cannot watch " + folder);
    }
    // Started last, once the watch is in place, since Read uses the descriptor at once.
    m_reader = std::thread([this] { Read(); });
}

CFolderWatch::~CFolderWatch() {
    {
        // The lock is released before the join, because Read takes it to see m_stop; an idle Read
        // looks again within about 50 ms.
        std::lock_guard guard(m_lock);
        m_stop = true;
    }
    m_reader.join();
    close(m_fd);
}

void CFolderWatch::Read() {
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        {
            std::lock_guard guard(m_lock);
            if (m_stop) {
                return;
            }
        }
        pollfd wait{m_fd, POLLIN, 0};
        if (poll(&wait, 1, 50) <= 0) {
            continue;
        }
        const ssize_t got = read(m_fd, buffer, sizeof buffer);
        // One time serves all events of this read, taken before the lock so that waiting for it
        // adds nothing.
        const double at = Now();
        if (got <= 0) {
            continue;
        }
        std::lock_guard guard(m_lock);
        for (ssize_t offset = 0; offset < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            if (event->len > 0) {
                auto& events = (event->mask & IN_MOVED_TO) ? m_movedIn : m_created;
                events.emplace(event->name, at);  // the first time counts
            }
            // Events vary in length: the name that follows the header takes event->len bytes,
            // padding included.
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
        m_changed.notify_all();
    }
}

double CFolderWatch::Wait(const std::map<std::string, double>& events, const std::string& name,
                          double seconds) {
    std::unique_lock guard(m_lock);
    // The predicate is checked under the lock before any waiting and once more at the timeout, so
    // an event recorded earlier is found at once.
    const bool seen = m_changed.wait_for(guard, std::chrono::duration<double>(seconds),
                                         [&] { return events.count(name) > 0; });
    return seen ? events.at(name) : -1;
}

double CFolderWatch::Created(const std::string& name, double seconds) {
    return Wait(m_created, name, seconds);
}

double CFolderWatch::MovedIn(const std::string& name, double seconds) {
    return Wait(m_movedIn, name, seconds);
}

std::map<std::string, double> CFolderWatch::MovedIn(const std::string& prefix, std::size_t count,
                                                    double seconds) {
    std::map<std::string, double> found;
    auto collect = [&] {
        // collect runs at each wake-up, so it starts afresh; its last run, at the timeout too,
        // leaves what the caller gets, perhaps fewer than `count`.
        found.clear();
        for (const auto& [name, at] : m_movedIn) {
            if (name.compare(0, prefix.size(), prefix) == 0) {
                found.emplace(name, at);
            }
        }
        return found.size() >= count;
    };
    std::unique_lock guard(m_lock);
    m_changed.wait_for(guard, std::chrono::duration<double>(seconds), collect);
    return found;
}

CProgram::CProgram(const std::string& binary, const std::string& log) : m_log(log) {
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
        Fail("cannot write " + log);
    }
    m_started = Now();
    m_pid = Spawn({binary}, out, out);
    close(out);
}

CProgram::~CProgram() {
    End(5);
}

bool CProgram::Running() {
    int status = 0;
    if (m_pid > 0 && waitpid(m_pid, &status, WNOHANG) == m_pid) {
        // waitpid has reaped it, so the id may be reused; -1 keeps End and PeakRssKb off a
        // stranger.
        m_pid = -1;
    }
    return m_pid > 0;
}

long CProgram::PeakRssKb() const {
    return m_pid > 0 ? StatusKb(m_pid, "VmHWM") : -1;
}

int CProgram::End(double seconds) {
    // Already ended, through End or as seen by Running: the result is 0, not the real wait status.
    if (m_pid <= 0) {
        return 0;
    }
    int status = 0;
    kill(m_pid, SIGTERM);
    if (!Reap(m_pid, seconds, status)) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
        status = -1;
    }
    m_pid = -1;
    return status;
}

std::string CProgram::Output() const {
    return FileText(m_log);
}
