// Servers on 127.0.0.1 that misbehave on purpose, below HTTP: each connection is answered as the
// test's script says (any bytes, a cut, a reset, a wait), and a port that never answers a connect.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/loopback_server.h"

struct RawRequest {
    using Clock = std::chrono::steady_clock;

    int number = 0;                              // 0 for the first request the server got
    std::string line;                            // "GET /x HTTP/1.1"
    std::map<std::string, std::string> headers;  // names in lower case
    Clock::time_point arrived;

    std::string Header(const std::string& lowerName) const {
        auto it = headers.find(lowerName);
        return it == headers.end() ? std::string() : it->second;
    }
};

// The start of an answer: status line, the given header lines, and the end of the head. The
// connection closes after each answer.
inline std::string Head(int status, const std::string& reason,
                        const std::vector<std::string>& headers = {}) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    for (const std::string& header : headers) {
        head += header + "\r\n";
    }
    return head + "Connection: close\r\n\r\n";
}

class RawConnection {
  public:
    RawConnection(int fd, const std::atomic<bool>& stopping, std::function<bool()> released,
                  std::atomic<std::uint64_t>& bodyBytes)
        : m_fd(fd), m_stopping(stopping), m_released(std::move(released)), m_bodyBytes(bodyBytes) {}

    // False once the peer is gone.
    bool Send(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t sent = send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0) {
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }
    // Body bytes, counted as served.
    bool SendBody(std::string_view bytes) {
        m_bodyBytes += bytes.size();
        return Send(bytes);
    }
    // Ends the connection with a reset instead of an orderly close.
    void Reset() {
        linger abort{1, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        m_reset = true;
    }
    bool WasReset() const { return m_reset; }
    // Waits until the test releases the server, the peer goes or the server ends.
    void Hold() {
        while (!m_stopping && !m_released()) {
            pollfd watch{m_fd, POLLRDHUP, 0};
            if (poll(&watch, 1, 10) > 0 && (watch.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
                return;
            }
        }
    }

  private:
    int m_fd;
    const std::atomic<bool>& m_stopping;
    std::function<bool()> m_released;
    std::atomic<std::uint64_t>& m_bodyBytes;
    bool m_reset = false;
};

class ScriptedServer {
  public:
    using Clock = RawRequest::Clock;
    using Script = std::function<void(const RawRequest&, RawConnection&)>;

    explicit ScriptedServer(Script script) : m_script(std::move(script)) {
        m_fd = BindLoopback(16, m_port, 0, true);
        m_acceptor = std::thread([this] { Accept(); });
    }
    ~ScriptedServer() {
        m_stopping = true;
        m_acceptor.join();
        for (std::thread& connection : m_connections) {
            connection.join();
        }
        close(m_fd);
    }
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    int Port() const { return m_port; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }

    std::vector<RawRequest> Requests() {
        std::lock_guard guard(m_lock);
        return m_requests;
    }
    std::size_t RequestCount() {
        std::lock_guard guard(m_lock);
        return m_requests.size();
    }
    // Connections whose answer is over and which the client has closed since.
    int Finished() const { return m_finished.load(); }
    std::uint64_t BodyBytesServed() const { return m_bodyBytes.load(); }

    void Release() { m_released = true; }

    // Refuses every connection until ComeBack, as a server that went away does; the port stays
    // bound, so no other test can take it meanwhile. Scripts that are sending can ask Down().
    void GoDown() {
        m_down = true;
        while (!m_refusing) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void ComeBack() {
        m_down = false;
        while (m_refusing) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    bool Down() const { return m_down.load(); }

  private:
    void Accept() {
        while (!m_stopping) {
            if (m_down != m_refusing) {
                SwitchListening();
            }
            if (m_refusing) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            pollfd watch{m_fd, POLLIN, 0};
            if (poll(&watch, 1, 10) <= 0) {
                continue;
            }
            int connection = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0) {
                m_connections.emplace_back([this, connection] { Serve(connection); });
            }
        }
    }

    // The listening socket closes and one on the same port is bound without listening, which
    // refuses connections; it listens once the server comes back.
    void SwitchListening() {
        if (m_down) {
            close(m_fd);
            int bound = 0;
            m_fd = BindLoopback(-1, bound, m_port, true);
        } else {
            listen(m_fd, 16);
        }
        m_refusing = m_down.load();
    }

    void Serve(int fd) {
        RawRequest request;
        if (ReadHead(fd, request)) {
            {
                std::lock_guard guard(m_lock);
                request.number = static_cast<int>(m_requests.size());
                m_requests.push_back(request);
            }
            RawConnection connection(
                fd, m_stopping, [this] { return m_released.load(); }, m_bodyBytes);
            m_script(request, connection);
            if (!connection.WasReset()) {
                // The answer is over; the client closes once it has taken it.
                shutdown(fd, SHUT_WR);
                for (int waited = 0; !m_stopping && waited < 20000; waited += 10) {
                    pollfd watch{fd, POLLIN, 0};
                    char byte = 0;
                    if (poll(&watch, 1, 10) > 0 && recv(fd, &byte, 1, 0) <= 0) {
                        ++m_finished;
                        break;
                    }
                }
            }
        }
        close(fd);
    }

    bool ReadHead(int fd, RawRequest& request) {
        std::string head;
        while (head.find("\r\n\r\n") == std::string::npos) {
            if (m_stopping || head.size() > 65536) {
                return false;
            }
            pollfd watch{fd, POLLIN, 0};
            if (poll(&watch, 1, 10) <= 0) {
                continue;
            }
            char buffer[4096];
            ssize_t got = recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) {
                return false;
            }
            head.append(buffer, static_cast<std::size_t>(got));
        }
        request.arrived = Clock::now();
        std::istringstream lines(head.substr(0, head.find("\r\n\r\n")));
        std::string line;
        std::getline(lines, line);
        request.line = line.substr(0, line.find('\r'));
        while (std::getline(lines, line)) {
            line = line.substr(0, line.find('\r'));
            const std::size_t colon = line.find(':');
            if (colon == std::string::npos) {
                continue;
            }
            std::string name = line.substr(0, colon);
            for (char& c : name) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            const std::size_t value = line.find_first_not_of(' ', colon + 1);
            request.headers[name] = value == std::string::npos ? "" : line.substr(value);
        }
        return true;
    }

    Script m_script;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_released{false};
    std::atomic<bool> m_down{false};      // asked for by the test
    std::atomic<bool> m_refusing{false};  // as the acceptor has made it
    std::atomic<int> m_finished{0};
    std::atomic<std::uint64_t> m_bodyBytes{0};
    std::mutex m_lock;
    std::vector<RawRequest> m_requests;
    std::thread m_acceptor;
    std::vector<std::thread> m_connections;  // touched by the acceptor alone until it has ended
};

// A port whose listener never accepts and whose backlog is full, so a connect to it waits for an
// answer that never comes.
class UnansweredPort {
  public:
    UnansweredPort() {
        m_fd = BindLoopback(0, m_port);
        if (m_port == 0) {
            return;
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(m_port));
        for (int i = 0; i < 4; ++i) {
            int filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
            m_fillers.push_back(filler);
        }
    }
    ~UnansweredPort() {
        for (int filler : m_fillers) {
            close(filler);
        }
        close(m_fd);
    }
    UnansweredPort(const UnansweredPort&) = delete;
    UnansweredPort& operator=(const UnansweredPort&) = delete;

    int Port() const { return m_port; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    // Sockets of this machine still waiting for this port to answer their connect.
    int Connecting() const {
        std::ifstream table("/proc/net/tcp");
        std::string line;
        std::getline(table, line);  // the column names
        char remote[16] = {};
        std::snprintf(remote, sizeof remote, ":%04X", m_port);
        int count = 0;
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, local, peer, state;
            fields >> slot >> local >> peer >> state;
            count += peer.size() > 5 && peer.compare(peer.size() - 5, 5, remote) == 0 &&
                     state == "02";  // SYN_SENT
        }
        return count;
    }

  private:
    int m_fd = -1;
    int m_port = 0;
    std::vector<int> m_fillers;
};
