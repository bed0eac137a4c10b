/*
 * Puts a loopback proxy in front of a local server and delays the traffic as a link with the given
 * round trip would. Accept gives each client a thread running Forward, which connects upstream and
 * runs two Pumps, one per direction. m_lock guards the list of sockets and the threads added to
 * m_threads. m_stop ends the loops, and the destructor also shuts the sockets down, so that a
 * blocked write returns.
 */
#include "bench/many_small/delay_proxy.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <string>

#include "bench/common/process.h"

namespace {

void NoDelay(int fd) {
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool WriteAll(int fd, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        // With MSG_NOSIGNAL a closed peer makes send fail instead of raising SIGPIPE, which would
        // end the benchmark.
        const ssize_t wrote = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (wrote <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

// One direction: what arrives on `from` goes out on `to` `delay` seconds later, and never before
// `notBefore`. The end of the stream is passed on the same way.
void Pump(int from, int to, double delay, double notBefore, const std::atomic<bool>& stop) {
    struct Piece {
        double due;
        std::string bytes;  // empty: the end
    };
    std::deque<Piece> queue;
    bool ended = false;
    char buffer[65536];
    while (!stop) {
        const double now = Now();
        // Due times never go down, as the clock is monotonic and `notBefore` is fixed, so looking
        // at the front is enough.
        while (!queue.empty() && queue.front().due <= now) {
            if (queue.front().bytes.empty()) {
                shutdown(to, SHUT_WR);
                return;
            }
            if (!WriteAll(to, queue.front().bytes)) {
                return;
            }
            queue.pop_front();
        }
        int wait = 50;  // ms, so that a stop is seen
        if (!queue.empty()) {
            // Rounded up so as not to wake too early: 12.4 ms left gives 13.
            wait = std::clamp(static_cast<int>((queue.front().due - now) * 1000) + 1, 0, 50);
        }
        pollfd ready{from, POLLIN, 0};
        // After the end `from` stays readable, so poll would return at once; sleeping avoids a
        // busy loop while the queue drains.
        if (ended || poll(&ready, 1, wait) <= 0) {
            if (ended) {
                usleep(static_cast<useconds_t>(wait) * 1000);
            }
            continue;
        }
        const ssize_t got = recv(from, buffer, sizeof buffer, 0);
        const double due = std::max(Now() + delay, notBefore);
        if (got <= 0) {
            ended = true;
            queue.push_back({due, {}});
        } else {
            queue.push_back({due, std::string(buffer, static_cast<std::size_t>(got))});
        }
    }
}

}  // namespace

CDelayProxy::CDelayProxy(int upstreamPort, std::chrono::milliseconds rtt)
    : m_upstreamPort(upstreamPort), m_rtt(std::chrono::duration<double>(rtt).count()) {
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (m_listener < 0 ||
        bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listener, 64) != 0 ||
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        Fail("the delaying proxy cannot listen");
    }
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { Accept(); });
}

CDelayProxy::~CDelayProxy() {
    m_stop = true;
    // The acceptor goes first, so that no thread or client is added after it. The lock below is
    // dropped before the joins, because Forward takes it to finish.
    m_acceptor.join();
    {
        std::lock_guard guard(m_lock);
        for (int fd : m_open) {
            shutdown(fd, SHUT_RDWR);
        }
    }
    for (std::thread& thread : m_threads) {
        thread.join();
    }
    close(m_listener);
}

void CDelayProxy::Accept() {
    while (!m_stop) {
        pollfd ready{m_listener, POLLIN, 0};
        if (poll(&ready, 1, 50) <= 0) {
            continue;
        }
        const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        ++m_connections;
        std::lock_guard guard(m_lock);
        m_open.push_back(client);
        m_threads.emplace_back([this, client] { Forward(client); });
    }
}

void CDelayProxy::Forward(int client) {
    const double accepted = Now();
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(m_upstreamPort);
    if (server < 0 || connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        shutdown(client, SHUT_RDWR);
        if (server >= 0) {
            close(server);
        }
        return;
    }
    {
        std::lock_guard guard(m_lock);
        m_open.push_back(server);
    }
    NoDelay(client);
    NoDelay(server);
    // For a round trip of 100 ms each way takes 50 ms, and the first request goes to the server no
    // sooner than 150 ms after the accept.
    const double oneWay = m_rtt / 2;
    // The client's first bytes would leave after the handshake's round trip.
    std::thread up([&] { Pump(client, server, oneWay, accepted + m_rtt + oneWay, m_stop); });
    Pump(server, client, oneWay, 0, m_stop);
    // `up` uses this function's locals by reference, so it must end before they do, and before the
    // sockets are closed.
    up.join();
    std::lock_guard guard(m_lock);
    // Both leave the list before they are closed, under one lock, so the destructor cannot shut
    // down a number since given to another socket.
    m_open.erase(std::remove(m_open.begin(), m_open.end(), client), m_open.end());
    m_open.erase(std::remove(m_open.begin(), m_open.end(), server), m_open.end());
    close(client);
    close(server);
}
