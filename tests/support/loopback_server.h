// A real HTTP server on 127.0.0.1, recording every request it receives.
#pragma once

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "system/inet.h"

struct SeenRequest {
    std::string method;
    std::string target;  // path and query as sent (an absolute URL when we act as a proxy)
    httplib::Headers headers;

    std::string Header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

// Register the handlers first: the server starts serving when its address is first asked for,
// so the handler tables are complete before its threads read them.
class LoopbackServer {
  public:
    LoopbackServer() {
        // Recorded before the answer goes out, so a client that has its answer finds it here.
        server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
            std::lock_guard guard(m_lock);
            m_seen.push_back({request.method, request.target, request.headers});
            return httplib::Server::HandlerResponse::Unhandled;
        });
        // Like real servers on kept-alive connections, so that an answer does not wait for the
        // client's delayed acknowledgement.
        server.set_tcp_nodelay(true);
        m_port = server.bind_to_any_port("127.0.0.1");
    }
    ~LoopbackServer() {
        Release();
        if (m_thread.joinable()) {
            // The server waits out an idle kept-alive connection before it stops.
            CloseIdleInternetConnections();
            server.stop();
            m_thread.join();
        }
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int Port() {
        Start();
        return m_port;
    }
    // The port, without starting to serve: routes may still be added.
    int BoundPort() const { return m_port; }
    std::string Url(const std::string& path) {
        return "http://127.0.0.1:" + std::to_string(Port()) + path;
    }

    std::vector<SeenRequest> Seen() {
        std::lock_guard guard(m_lock);
        return m_seen;
    }

    // A handler may hold its response back until the test releases it (or the server ends).
    bool WaitForRelease(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::unique_lock guard(m_lock);
        return m_released.wait_for(guard, limit, [this] { return m_release; });
    }
    void Release() {
        {
            std::lock_guard guard(m_lock);
            m_release = true;
        }
        m_released.notify_all();
    }

    httplib::Server server;

  private:
    void Start() {
        if (m_thread.joinable()) {
            return;
        }
        m_thread = std::thread([this] { server.listen_after_bind(); });
        // stop() before the accept loop runs would be lost and leave the loop running.
        while (!server.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    int m_port = 0;
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_released;
    bool m_release = false;
    std::vector<SeenRequest> m_seen;
};

// A body whose bytes differ from chunk to chunk, so a lost or repeated chunk shows.
inline std::string PatternBody(std::size_t size) {
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        body[i] = static_cast<char>('a' + (i * 7 + i / 512) % 26);
    }
    return body;
}

// A TCP socket on `wanted` (0: a free port) of 127.0.0.1, listening with `backlog` (bound only
// when it is negative). A `reusable` one lets another reusable socket take the port over once it
// closes, the connections it accepted still open. Gives the descriptor, and the port in `port` (0
// when that failed).
inline int BindLoopback(int backlog, int& port, int wanted = 0, bool reusable = false) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (reusable) {
        const int yes = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(wanted));
    socklen_t length = sizeof address;
    port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        (backlog < 0 || listen(fd, backlog) == 0) &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    return fd;
}

// A port on which nothing listens. The socket stays bound without listening for the rest of the
// test program, so every connection is refused and no server of a test running beside this one
// can be given the port.
inline int RefusingPort() {
    static const int port = [] {
        int bound = 0;
        BindLoopback(-1, bound);
        return bound;
    }();
    return port;
}
