// Time from starting the real program to its main window's map, on a private Xvfb.
//
// The root window's substructure events are selected before the program is started, so the
// CreateNotify and MapNotify of its top-level window arrive as the server makes them: the figure
// is the moment the event arrives, not the next turn of a polling search. Each start gets its own
// scratch TMPDIR, HOME, XDG_* and XDG_RUNTIME_DIR (the program runs once per runtime folder), and
// its proxies point at a closed loopback port, so the list fails at once and no network is
// involved. The program is ended once its window is up. One start before the timed ones warms
// the page cache and is shown, not counted.
//
//   window_up_bench [starts, default 10] [--program PATH]
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/process.h"
#include "bench/common/program.h"
#include "res/resource.h"
#include "tests/support/scratch.h"
#include "windowing/dialog_template.h"
#include "windowing/resources.h"

namespace {

constexpr double kStartTimeout = 30.0;  // seconds for one start to map its window

// A loopback port that refuses connections: bound, never listening, held for the whole run so
// nothing else takes it.
class CClosedPort {
  public:
    CClosedPort() {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            Fail("cannot bind a loopback port");
        }
        m_port = ntohs(address.sin_port);
    }
    ~CClosedPort() { close(m_fd); }
    CClosedPort(const CClosedPort&) = delete;
    CClosedPort& operator=(const CClosedPort&) = delete;
    int Port() const { return m_port; }

  private:
    int m_fd = -1;
    int m_port = 0;
};

// After ScratchEnv, which clears them: every proxy at the closed port, none bypassed.
void PointProxiesAt(int closedPort) {
    const std::string proxy = "http://127.0.0.1:" + std::to_string(closedPort);
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"}) {
        setenv(name, proxy.c_str(), 1);
    }
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
}

// The display connection, listening to the root window's children being made and mapped.
class CDisplay {
  public:
    explicit CDisplay(const std::string& display) {
        m_connection = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(m_connection) != 0) {
            Fail("cannot connect to " + display);
        }
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_generic_error_t* error = xcb_request_check(
            m_connection,
            xcb_change_window_attributes_checked(m_connection, m_root, XCB_CW_EVENT_MASK, &mask));
        if (error != nullptr) {
            std::free(error);
            Fail("cannot select the root window's substructure events");
        }
        m_pidAtom = Atom("_NET_WM_PID");
        m_nameAtom = Atom("_NET_WM_NAME");
        m_utf8Atom = Atom("UTF8_STRING");
    }
    ~CDisplay() { xcb_disconnect(m_connection); }
    CDisplay(const CDisplay&) = delete;
    CDisplay& operator=(const CDisplay&) = delete;

    // Drops the events of earlier starts.
    void Drain() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            std::free(event);
        }
    }

    // The next event, or nullptr when none came within `seconds`. `arrived` is when it was read.
    std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> Next(double seconds,
                                                                    double& arrived) {
        for (;;) {
            if (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                arrived = Now();
                return {event, &std::free};
            }
            if (xcb_connection_has_error(m_connection) != 0) {
                Fail("lost the display connection");
            }
            pollfd wait{xcb_get_file_descriptor(m_connection), POLLIN, 0};
            if (poll(&wait, 1, static_cast<int>(seconds * 1000)) <= 0) {
                return {nullptr, &std::free};
            }
        }
    }

    // The window's _NET_WM_PID, or -1.
    long Pid(xcb_window_t window) {
        const std::string value = Property(window, m_pidAtom, XCB_ATOM_CARDINAL);
        uint32_t pid = 0;
        if (value.size() != sizeof pid) {
            return -1;
        }
        std::memcpy(&pid, value.data(), sizeof pid);
        return pid;
    }

    std::string Title(xcb_window_t window) { return Property(window, m_nameAtom, m_utf8Atom); }

  private:
    xcb_atom_t Atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_connection,
            xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
            nullptr);
        if (reply == nullptr) {
            Fail(std::string("cannot intern ") + name);
        }
        const xcb_atom_t atom = reply->atom;
        std::free(reply);
        return atom;
    }

    std::string Property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, property, type, 0, 1024),
            nullptr);
        if (reply == nullptr) {
            return {};
        }
        std::string value(static_cast<const char*>(xcb_get_property_value(reply)),
                          static_cast<std::size_t>(xcb_get_property_value_length(reply)));
        std::free(reply);
        return value;
    }

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_pidAtom = 0;
    xcb_atom_t m_nameAtom = 0;
    xcb_atom_t m_utf8Atom = 0;
};

struct Start {
    double created;  // seconds from fork to the CreateNotify of the window that was mapped
    double mapped;   // seconds from fork to its MapNotify
};

Start StartOnce(CDisplay& display, const std::string& program, const std::string& caption,
                int closedPort) {
    // TMPDIR, HOME, XDG_* and XDG_RUNTIME_DIR of this start, inherited through fork.
    ScratchEnv scratch;
    PointProxiesAt(closedPort);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    const std::string log = scratch.Path("program.log");
    display.Drain();

    const pid_t parent = getpid();
    const double start = Now();
    const pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) {
            _exit(127);
        }
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        execv(argv[0], argv);
        _exit(127);
    }
    if (child < 0) {
        Fail("cannot fork");
    }

    // When each top-level window of this start was created; the program's own are told apart by
    // their _NET_WM_PID once they map.
    std::map<xcb_window_t, double> createdAt;
    std::optional<Start> result;
    std::string failure;
    bool ended = false;
    const double deadline = start + kStartTimeout;
    while (!result && failure.empty()) {
        double arrived = 0;
        auto event = display.Next(0.1, arrived);
        if (!event) {
            int status = 0;
            if (waitpid(child, &status, WNOHANG) == child) {
                ended = true;
                failure = "the program ended before its window was mapped (wait status " +
                          std::to_string(status) + "); see its output";
            } else if (Now() > deadline) {
                failure = "no window mapped within 30 s";
            }
            continue;
        }
        switch (event->response_type & 0x7f) {
            case XCB_CREATE_NOTIFY: {
                auto* create = reinterpret_cast<xcb_create_notify_event_t*>(event.get());
                createdAt.emplace(create->window, arrived);
                break;
            }
            case XCB_MAP_NOTIFY: {
                auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event.get());
                if (map->override_redirect != 0 || display.Pid(map->window) != child) {
                    break;  // a menu or tooltip, or not this program's
                }
                const std::string title = display.Title(map->window);
                if (title != caption) {
                    failure = "the first window mapped is \"" + title + "\", not the main window";
                    break;
                }
                const auto created = createdAt.find(map->window);
                result = Start{created != createdAt.end() ? created->second - start : -1,
                               arrived - start};
                break;
            }
            default:
                break;
        }
    }

    if (!ended) {
        EndChild(child, SIGTERM, 5);
    }
    if (!result) {
        std::FILE* out = std::fopen(log.c_str(), "r");
        std::string text;
        char line[512];
        while (out != nullptr && std::fgets(line, sizeof line, out) != nullptr) {
            text += line;
        }
        if (out != nullptr) {
            std::fclose(out);
        }
        Fail(failure + "\nprogram output:\n" + text);
    }
    return *result;
}

int BenchMain(int starts, const std::string& program) {
    if (access(program.c_str(), X_OK) != 0) {
        Fail("no program at " + program);
    }
    const DialogTemplate* main = FindDialogTemplate(IDD_DOWNLOADER_DIALOG);
    if (main == nullptr) {
        Fail("no template for the main window");
    }
    CXvfb xvfb;
    UseDisplay(xvfb.Display());
    CDisplay display(xvfb.Display());
    CClosedPort closed;
    std::printf(
        "program: %s\ndisplay: Xvfb %s, no window manager; proxies at 127.0.0.1:%d "
        "(closed)\n",
        program.c_str(), xvfb.Display().c_str(), closed.Port());
    std::printf(
        "figure:  from fork to the MapNotify of the window \"%s\" (and to its "
        "CreateNotify)\n",
        main->caption);

    const Start warm = StartOnce(display, program, main->caption, closed.Port());
    std::printf("warm-up  created %6.1f ms  mapped %6.1f ms  (not counted)\n", warm.created * 1e3,
                warm.mapped * 1e3);
    std::vector<double> mapped, created;
    for (int i = 0; i < starts; ++i) {
        const Start run = StartOnce(display, program, main->caption, closed.Port());
        std::printf("start %2d created %6.1f ms  mapped %6.1f ms\n", i + 1, run.created * 1e3,
                    run.mapped * 1e3);
        std::fflush(stdout);
        mapped.push_back(run.mapped);
        created.push_back(run.created);
    }
    std::printf("\n%d starts, min / median / max:\n", starts);
    std::printf("  window created %s\n", (Spread(created, "%.1f", 1e3) + " ms").c_str());
    std::printf("  window mapped  %s  (goal: median <= 60 ms)\n",
                (Spread(mapped, "%.1f", 1e3) + " ms").c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int starts = 10;
    std::string program = PLUMWICK_PROGRAM;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--program" && i + 1 < argc) {
            program = argv[++i];
        } else if (arg.compare(0, 2, "--") != 0 && std::atoi(arg.c_str()) > 0) {
            starts = std::atoi(arg.c_str());
        } else {
            std::fprintf(stderr, "usage: window_up_bench [starts, default 10] [--program PATH]\n");
            return 2;
        }
    }
    // A closed output pipe must not end the run halfway, leaving a start's folders behind; the
    // whole run takes about a second.
    signal(SIGPIPE, SIG_IGN);
    try {
        return BenchMain(starts, program);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "window_up_bench: %s\n", error.what());
        return 1;
    }
}
