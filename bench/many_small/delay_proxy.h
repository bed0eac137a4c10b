// A TCP forwarder on 127.0.0.1 that makes every round trip take `rtt`: each byte reaches the other
// side half a round trip after it arrived, and a new connection's first bytes wait one more round
// trip, as its handshake would. It counts the connections it was given.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CDelayProxy {
  public:
    CDelayProxy(int upstreamPort, std::chrono::milliseconds rtt);
    ~CDelayProxy();
    CDelayProxy(const CDelayProxy&) = delete;
    CDelayProxy& operator=(const CDelayProxy&) = delete;

    int Port() const { return m_port; }
    int Connections() const { return m_connections; }

  private:
    void Accept();
    void Forward(int client);

    int m_listener = -1;
    int m_port = 0;
    int m_upstreamPort;
    double m_rtt;  // seconds
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::mutex m_lock;
    std::vector<int> m_open;  // sockets of the forwarded connections, shut down at the end
    std::vector<std::thread> m_threads;
    std::thread m_acceptor;
};
