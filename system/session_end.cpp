// The end of the session: the self-pipe, its notifier, and the end of every event loop.
#include "system/session_end.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <cerrno>
#include <utility>

namespace {

int g_pipe[2] = {-1, -1};
bool g_ending = false;
std::function<void()> g_onEnd;

// Only what is safe in a signal handler: one write to a non-blocking pipe. A full pipe already
// holds a byte, which is all the notifier needs.
void OnSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(g_pipe[1], &byte, 1);
    errno = saved;
}

void EndSession() {
    if (g_ending) {
        return;  // a later signal: the end is under way
    }
    g_ending = true;
    if (g_onEnd) {
        g_onEnd();
    }
    // Ends every loop of this thread: each nested one returns as soon as the code above it
    // returns to it, outwards to the main window's, and a loop started from now on returns at
    // once.
    QCoreApplication::exit(0);
}

}  // namespace

void AfxInstallSessionEnd(std::function<void()> onEnd) {
    // A write to a closed pipe (stderr into `| head`) fails with EPIPE instead of ending the
    // program before its clean-up. A started program gets the default back (system/shell.h).
    signal(SIGPIPE, SIG_IGN);
    if (g_pipe[0] >= 0 || pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    g_onEnd = std::move(onEnd);
    auto* notifier =
        new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char drained[64];
        while (read(g_pipe[0], drained, sizeof drained) > 0) {
        }
        EndSession();
    });

    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        struct sigaction inherited {};
        if (sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) {
            continue;
        }
        sigaction(signal, &action, nullptr);
    }
}

bool AfxIsSessionEnding() {
    return g_ending;
}
