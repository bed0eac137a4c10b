// What the hostile matrix's files share: raw and self-signed servers, what a row works with, and
// the helpers rows use to build their lists and check their ends.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/game_list.h"
#include "tests/support/catalogue_server.h"
#include "tests/support/headless_run.h"
#include "tests/support/scratch.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif

// A TCP listener on 127.0.0.1 that treats each connection as told, below HTTP.
class RawListener {
  public:
    using Behaviour = std::function<void(int fd, const std::atomic<bool>& stopping)>;

    explicit RawListener(Behaviour behaviour) : m_behaviour(std::move(behaviour)) {
        m_fd = BindLoopback(8, m_port);
        m_acceptor = std::thread([this] { Accept(); });
    }
    ~RawListener() {
        m_stopping = true;
        m_acceptor.join();
        for (std::thread& connection : m_connections) {
            connection.join();
        }
        close(m_fd);
    }
    RawListener(const RawListener&) = delete;
    RawListener& operator=(const RawListener&) = delete;

    int Port() const { return m_port; }
    int Connections() const { return m_accepted.load(); }

    // Keeps the connection open and says nothing, until the peer goes or the listener ends.
    static void Silent(int fd, const std::atomic<bool>& stopping) {
        while (!stopping) {
            pollfd watch{fd, POLLRDHUP, 0};
            if (poll(&watch, 1, 20) > 0 && (watch.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
                return;
            }
        }
    }
    // A 200 without a length, then bytes for as long as the peer takes them.
    static void Endless(int fd, const std::atomic<bool>& stopping) {
        const std::string head =
            "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n";
        if (send(fd, head.data(), head.size(), MSG_NOSIGNAL) < 0) {
            return;
        }
        static const std::string block = PatternBody(64 * 1024);
        while (!stopping) {
            pollfd watch{fd, POLLOUT, 0};
            if (poll(&watch, 1, 20) <= 0) {
                continue;
            }
            if ((watch.revents & (POLLHUP | POLLERR)) ||
                send(fd, block.data(), block.size(), MSG_NOSIGNAL) < 0) {
                return;
            }
        }
    }

  private:
    void Accept() {
        while (!m_stopping) {
            pollfd watch{m_fd, POLLIN, 0};
            if (poll(&watch, 1, 20) <= 0) {
                continue;
            }
            int connection = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) {
                continue;
            }
            ++m_accepted;
            m_connections.emplace_back([this, connection] {
                m_behaviour(connection, m_stopping);
                close(connection);
            });
        }
    }

    Behaviour m_behaviour;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_accepted{0};
    std::thread m_acceptor;
    std::vector<std::thread> m_connections;
};

// An https server on 127.0.0.1 whose certificate nobody has signed, made for this test.
class SelfSignedServer {
  public:
    explicit SelfSignedServer(const ScratchEnv& env) {
        const std::string key = env.Path("key.pem");
        const std::string cert = env.Path("cert.pem");
        const std::string command =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
            "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
            key + "' -out '" + cert + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) {
            return;
        }
        m_server = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
        if (!m_server->is_valid()) {
            m_server.reset();
            return;
        }
        m_server->Get("/.*", [this](const httplib::Request&, httplib::Response& response) {
            ++served;
            response.set_content(std::string(2048, 's'), "application/octet-stream");
        });
        m_port = m_server->bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server->listen_after_bind(); });
        while (!m_server->is_running()) {
            std::this_thread::sleep_for(1ms);
        }
    }
    ~SelfSignedServer() {
        if (m_server) {
            m_server->stop();
            m_thread.join();
        }
    }
    bool Running() const { return m_server != nullptr; }
    int Port() const { return m_port; }

    std::atomic<int> served{0};

  private:
    std::unique_ptr<httplib::SSLServer> m_server;
    std::thread m_thread;
    int m_port = 0;
};

// A line whose pattern is its title, which nothing on the scratch system matches.
inline std::string Line(const std::string& title, const std::string& url, int sizeKb,
                        const std::string& file) {
    return CatalogueServer::Line(title, url, sizeKb, file, title);
}

inline long ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
        status.ignore(1 << 20, '\n');
    }
    return -1;
}

inline std::uintmax_t SizeOf(const std::string& path) {
    std::error_code error;
    std::uintmax_t size = fs::file_size(path, error);
    return error ? 0 : size;
}

// What one row's run has to work with.
struct Context {
    Context(ScratchEnv& env, CatalogueServer& server, HeadlessRun& run)
        : env(env), server(server), run(run) {}

    ScratchEnv& env;
    CatalogueServer& server;
    HeadlessRun& run;
    std::unique_ptr<RawListener> raw;
    std::unique_ptr<SelfSignedServer> tls;
    std::set<std::string> planted;  // names the row put into the private temporary directory
    std::map<std::string, long> figures;
    std::string skip;  // why the row cannot run here

    std::string Temp(const std::string& name) const { return env.TempDir() + name; }
    int Requests(const std::string& path) {
        int count = 0;
        for (const SeenRequest& request : server.loop.Seen()) {
            count += request.target == path;
        }
        return count;
    }
    // The Range header of each request for `path`, in order ("" for none).
    std::vector<std::string> Ranges(const std::string& path) {
        std::vector<std::string> ranges;
        for (const SeenRequest& request : server.loop.Seen()) {
            if (request.target == path) {
                ranges.push_back(request.Header("Range"));
            }
        }
        return ranges;
    }
};

struct HostileCase {
    const char* name;
    // Sets up the trouble; gives the list the list server serves.
    std::function<std::string(Context&)> arrange;
    // What this row's run must show, checked once it has ended and before leaving.
    std::function<void(Context&)> expect;
    // A run that does not end by itself is ended by a confirmed exit once this holds.
    std::function<bool(Context&)> stopWhen = nullptr;
};

inline void PrintTo(const HostileCase& c, std::ostream* out) {
    *out << c.name;
}

// The row's record 0 is the hostile one, record 1 a good installer behind it.
inline constexpr int kGoodSize = 2048;
inline constexpr std::size_t kFlakySize = 256 * 1024;

inline std::string HostileThenGood(Context& c, const std::string& url, int sizeKb = 4) {
    return Line("Hostile", url, sizeKb, "hostile.bin") +
           Line("Good", c.server.Url("/files/good.bin"), 2, "good.bin");
}

inline void ExpectFailedThenGood(Context& c) {
    EXPECT_EQ(g_gameList[0].state, Failed);
    EXPECT_STREQ(g_gameList[0].displayText, "Hostile -  Download failed.");
    EXPECT_EQ(g_gameList[1].state, Ready) << "the run goes on with the next record";
    EXPECT_EQ(ReadFile(c.Temp("good.bin")), std::string(kGoodSize, 'g'));
}

// The rows, a group in each file beside the driver.
std::vector<HostileCase> ServerCases();
std::vector<HostileCase> AddressCases();
std::vector<HostileCase> ListCases();
