// What the internet layer's tests share: reading a whole body, counting a server's connections,
// an https server with a certificate made for the test, and the fixture.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "system/inet.h"
#include "tests/support/loopback_server.h"
#include "tests/support/scratch.h"

// The whole body, `chunk` bytes at a time and at most `most` at once: the size of every span the
// sink was given, and their bytes.
inline std::vector<UINT> ReadAll(CHttpFile& file, std::string& body, UINT chunk = 512,
                                 UINT most = 512) {
    std::vector<UINT> counts;
    const bool whole = file.ReadBody(chunk, most, [&](const char* data, UINT count) {
        if (count == 0) {
            return true;  // the network had nothing more in hand for a moment
        }
        counts.push_back(count);
        body.append(data, count);
        return true;
    });
    EXPECT_TRUE(whole);
    return counts;
}

// The remote port of each request a server answered, so a test can count its connections.
struct Ports {
    std::mutex lock;
    std::vector<int> seen;

    void Add(const httplib::Request& request) {
        std::lock_guard guard(lock);
        seen.push_back(request.remote_port);
    }
    std::vector<int> Seen() {
        std::lock_guard guard(lock);
        return seen;
    }
};

// A certificate for 127.0.0.1 made for the test, and an https server that uses it.
class SecureServer {
  public:
    explicit SecureServer(const ScratchEnv& env)
        : m_key(env.Path("key.pem")), m_cert(env.Path("cert.pem")) {
        const std::string command =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "
            "/CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
            m_key + "' -out '" + m_cert + "' >/dev/null 2>&1";
        m_made = std::system(command.c_str()) == 0;
    }
    ~SecureServer() {
        if (m_listener.joinable()) {
            CloseIdleInternetConnections();
            m_server->stop();
            m_listener.join();
        }
    }
    bool Made() const { return m_made; }
    const std::string& Certificate() const { return m_cert; }
    // Routes are added to it before Start.
    httplib::SSLServer& Server() {
        if (!m_server) {
            m_server = std::make_unique<httplib::SSLServer>(m_cert.c_str(), m_key.c_str());
        }
        return *m_server;
    }
    std::string Start() {
        const int port = Server().bind_to_any_port("127.0.0.1");
        m_listener = std::thread([this] { m_server->listen_after_bind(); });
        while (!m_server->is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return "https://127.0.0.1:" + std::to_string(port);
    }

  private:
    std::string m_key;
    std::string m_cert;
    bool m_made = false;
    std::unique_ptr<httplib::SSLServer> m_server;
    std::thread m_listener;
};

// Waits short enough for a test to see them pass.
inline InternetOptions ShortWaits(DWORD receiveTimeoutMs = 1000) {
    InternetOptions options;
    options.receiveTimeoutMs = receiveTimeoutMs;
    return options;
}

class InetTest : public testing::Test {
  protected:
    ScratchEnv env;
    LoopbackServer server;
};
