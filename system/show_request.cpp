/*
 * Passes a "show yourself" request between two processes over a Unix stream socket in a given
 * folder. The sender connects, writes "s" plus an optional token and closes; the close marks the
 * end of the message. On the listening side a Qt notifier wakes the event loop, which accepts the
 * waiting connections, reads their tokens and calls the stored callback once. The globals hold the
 * single listener, from a successful ListenForShowRequests until StopShowRequests.
 */
#include "system/show_request.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstring>
#include <string>
#include <utility>

namespace {

// -1 means not listening; starting and stopping both test this first.
int g_listener = -1;
QSocketNotifier* g_notifier = nullptr;
std::string g_folder;
std::string g_socketName;
std::function<void(const std::string&)> g_onRequest;

// A socket address holds at most 107 characters, and the private folder may lie deeper than that;
// the kernel reaches the folder through its descriptor's short name instead.
class CSocketAddress {
  public:
    CSocketAddress(const std::string& folder, const std::string& name) {
        // The descriptor must stay open as long as the address is used, since the /proc path leads
        // through it; the destructor closes it.
        m_folder = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        if (m_folder < 0) {
            return;
        }
        const std::string path = "/proc/self/fd/" + std::to_string(m_folder) + "/" + name;
        // The terminating NUL needs a byte too, hence >=. After this return the address is
        // invalid, but Folder() still works.
        if (path.size() >= sizeof m_address.sun_path) {
            return;
        }
        m_address.sun_family = AF_UNIX;
        std::memcpy(m_address.sun_path, path.c_str(), path.size() + 1);
        m_valid = true;
    }
    ~CSocketAddress() {
        if (m_folder >= 0) {
            close(m_folder);
        }
    }
    CSocketAddress(const CSocketAddress&) = delete;
    CSocketAddress& operator=(const CSocketAddress&) = delete;

    bool Valid() const { return m_valid; }
    int Folder() const { return m_folder; }
    const sockaddr* Address() const { return reinterpret_cast<const sockaddr*>(&m_address); }
    socklen_t Length() const { return sizeof m_address; }

  private:
    int m_folder = -1;
    bool m_valid = false;
    sockaddr_un m_address{};
};

// The desktop's tokens are plain ASCII; anything else is no token of its.
bool UsableToken(const std::string& token) {
    // An empty token passes both tests and stands for "no token".
    if (token.size() > kMaxShowTokenBytes) {
        return false;
    }
    for (const char c : token) {
        if (c <= ' ' || c > '~') {
            return false;
        }
    }
    return true;
}

// What one connection carried after its "s": read until its end, waiting a little for it, so
// that a client that sends nothing cannot hold the window's thread.
std::string ReadToken(int connection) {
    std::string message;
    char buffer[256];
    // The longest good message is 513 bytes, "s" and 512 of token. Reading goes on at exactly 513
    // so that an overlong token shows itself and is refused, not cut to fit.
    while (message.size() <= kMaxShowTokenBytes + 1) {
        pollfd ready{connection, POLLIN, 0};
        if (poll(&ready, 1, 250) <= 0) {
            break;
        }
        const ssize_t got = recv(connection, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got <= 0) {
            break;
        }
        message.append(buffer, static_cast<std::size_t>(got));
    }
    if (message.empty() || message[0] != 's') {
        return {};
    }
    const std::string token = message.substr(1);
    return UsableToken(token) ? token : std::string();
}

}  // namespace

BOOL SendShowRequest(const std::string& folder, const char* name, const std::string& token) {
    if (name == nullptr || *name == '\0') {
        return FALSE;
    }
    const CSocketAddress address(folder, name);
    if (!address.Valid()) {
        return FALSE;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return FALSE;
    }
    // An unusable token is dropped, but the bare "s" still asks for the window.
    const std::string message = "s" + (UsableToken(token) ? token : std::string());
    // MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE. Success means the
    // bytes were queued, not that the window was shown.
    const bool sent = connect(fd, address.Address(), address.Length()) == 0 &&
                      send(fd, message.data(), message.size(), MSG_NOSIGNAL) ==
                          static_cast<ssize_t>(message.size());
    close(fd);
    return sent ? TRUE : FALSE;
}

BOOL ListenForShowRequests(const std::string& folder, const char* name,
                           std::function<void(const std::string& token)> onRequest) {
    if (g_listener >= 0 || name == nullptr || *name == '\0') {
        return FALSE;
    }
    const std::string socketName = name;
    const CSocketAddress address(folder, socketName);
    if (!address.Valid()) {
        return FALSE;
    }
    // Whoever holds the lock owns the name: a socket left by a copy that was killed goes.
    unlinkat(address.Folder(), socketName.c_str(), 0);
    // Non-blocking, so that the accept loop below ends when no connection is left instead of
    // stalling the event loop.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return FALSE;
    }
    if (bind(fd, address.Address(), address.Length()) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return FALSE;
    }
    g_listener = fd;
    g_folder = folder;
    g_socketName = socketName;
    g_onRequest = std::move(onRequest);
    g_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(g_notifier, &QSocketNotifier::activated, g_notifier, [] {
        int connection;
        bool asked = false;
        std::string token;  // the newest request's: it holds the newest user action
        while ((connection = accept4(g_listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0) {
            const std::string carried = ReadToken(connection);
            close(connection);
            asked = true;
            // An empty token doesn't displace an earlier one: requests carrying "a" and then
            // nothing give one callback with "a".
            if (!carried.empty()) {
                token = carried;
            }
        }
        if (asked && g_onRequest) {
            g_onRequest(token);
        }
    });
    return TRUE;
}

void StopShowRequests() {
    if (g_listener < 0) {
        return;
    }
    const CSocketAddress address(g_folder, g_socketName);
    // Tests the folder, not Valid(): unlinkat needs only the descriptor and the name.
    if (address.Folder() >= 0) {
        unlinkat(address.Folder(), g_socketName.c_str(), 0);
    }
    // The notifier goes before the descriptor it watches is closed.
    delete g_notifier;
    g_notifier = nullptr;
    close(g_listener);
    g_listener = -1;
    g_onRequest = nullptr;
}
