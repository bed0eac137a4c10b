// Real servers for the internet layer's tests, started by the test on free ports of 127.0.0.1:
// nginx (http, and https with HTTP/2 under a private certificate authority) and tinyproxy, each
// with its configuration and logs in the test's scratch folder.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback_server.h"
#include "tests/support/scratch.h"

extern char** environ;

// A program that serves on a port, ended when the test ends.
class Daemon {
  public:
    Daemon() = default;
    ~Daemon() { Stop(); }
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    // Starts `argv` and waits until something accepts on each of `ports`.
    bool Start(const std::vector<std::string>& argv, const std::vector<int>& ports) {
        std::vector<char*> args;
        for (const std::string& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        if (posix_spawn(&m_pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
            m_pid = -1;
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (int port : ports) {
            while (!Accepts(port)) {
                if (std::chrono::steady_clock::now() > deadline ||
                    waitpid(m_pid, nullptr, WNOHANG)) {
                    return false;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        return true;
    }
    void Stop() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

    // A port that was free a moment ago.
    static int FreePort() {
        int port = 0;
        const int fd = BindLoopback(-1, port);
        close(fd);
        return port;
    }

  private:
    static bool Accepts(int port) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        const bool up = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        return up;
    }

    pid_t m_pid = -1;
};

inline bool RunQuietly(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A certificate authority made for the test, and a certificate it signed for 127.0.0.1; also
// its folder of hashed links, as SSL_CERT_DIR expects.
struct PrivateAuthority {
    explicit PrivateAuthority(const ScratchEnv& env)
        : ca(env.Path("ca.pem")),
          key(env.Path("server.key")),
          cert(env.Path("server.pem")),
          folder(env.Path("certs")) {
        const std::string caKey = env.Path("ca.key");
        const std::string request = env.Path("server.csr");
        const std::string extensions = env.Path("server.ext");
        WriteFile(extensions, "subjectAltName=IP:127.0.0.1\n");
        MakeDirs(folder);
        made = RunQuietly(
                   "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=Test-CA -keyout '" +
                   caKey + "' -out '" + ca + "'") &&
               RunQuietly("openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout '" +
                          key + "' -out '" + request + "'") &&
               RunQuietly("openssl x509 -req -days 1 -in '" + request + "' -CA '" + ca +
                          "' -CAkey '" + caKey + "' -CAcreateserial -extfile '" + extensions +
                          "' -out '" + cert + "'") &&
               RunQuietly("cp '" + ca + "' '" + folder + "/' && openssl rehash '" + folder + "'");
    }
    std::string ca, key, cert, folder;
    bool made = false;
};

// nginx serving `root` on http and, with HTTP/2, on https, and answering /reset by closing
// without an answer; its access log names each request's connection, protocol and status.
class Nginx {
  public:
    Nginx(const ScratchEnv& env, const PrivateAuthority& authority, const std::string& root)
        : m_folder(env.Path("nginx")) {
        MakeDirs(m_folder);
        for (int attempt = 0; attempt < 5 && !m_up; ++attempt) {
            m_port = Daemon::FreePort();
            m_tlsPort = Daemon::FreePort();
            WriteConfig(authority, root);
            m_up = m_daemon.Start({"/usr/sbin/nginx", "-p", m_folder + "/", "-c",
                                   m_folder + "/nginx.conf", "-e", m_folder + "/error.log"},
                                  {m_port, m_tlsPort});
            if (!m_up) {
                m_daemon.Stop();
            }
        }
    }
    bool Up() const { return m_up; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    std::string SecureUrl(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(m_tlsPort) + path;
    }
    // "connection protocol status path" for each request served so far, once there are at least
    // `count` of them (nginx writes a line after its answer has gone) or after a while.
    std::vector<std::string> Log(std::size_t count = 0) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::vector<std::string> lines = LogNow();
        while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            lines = LogNow();
        }
        return lines;
    }

  private:
    std::vector<std::string> LogNow() const {
        std::ifstream log(m_folder + "/access.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(log, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    void WriteConfig(const PrivateAuthority& authority, const std::string& root) {
        std::ofstream config(m_folder + "/nginx.conf");
        // One process, so that ending it ends the server; root's workers would run as nobody.
        config << "daemon off;\nmaster_process off;\npid " << m_folder << "/nginx.pid;\n"
               << "events { worker_connections 64; }\nhttp {\n"
               << "  log_format conn '$connection $server_protocol $status $uri';\n"
               << "  access_log " << m_folder << "/access.log conn;\n"
               << "  client_body_temp_path " << m_folder << "/body;\n"
               << "  proxy_temp_path " << m_folder << "/proxy;\n"
               << "  fastcgi_temp_path " << m_folder << "/fastcgi;\n"
               << "  uwsgi_temp_path " << m_folder << "/uwsgi;\n"
               << "  scgi_temp_path " << m_folder << "/scgi;\n"
               << "  server {\n"
               << "    listen 127.0.0.1:" << m_port << ";\n"
               << "    listen 127.0.0.1:" << m_tlsPort << " ssl http2;\n"
               << "    ssl_certificate " << authority.cert << ";\n"
               << "    ssl_certificate_key " << authority.key << ";\n"
               << "    root " << root
               << ";\n"
               // Over HTTP/2, closing without an answer resets the stream.
               << "    location /reset { return 444; }\n"
               << "  }\n}\n";
    }

    std::string m_folder;
    int m_port = 0;
    int m_tlsPort = 0;
    bool m_up = false;
    Daemon m_daemon;
};

// tinyproxy on a port of its own, logging every request it forwards.
class TinyProxy {
  public:
    explicit TinyProxy(const ScratchEnv& env) : m_log(env.Path("tinyproxy.log")) {
        const std::string config = env.Path("tinyproxy.conf");
        for (int attempt = 0; attempt < 5 && !m_up; ++attempt) {
            m_port = Daemon::FreePort();
            WriteFile(config, "Port " + std::to_string(m_port) +
                                  "\nListen 127.0.0.1\nTimeout 30\nLogFile \"" + m_log +
                                  "\"\nLogLevel Info\nMaxClients 8\nAllow 127.0.0.1\n");
            m_up = m_daemon.Start({"/usr/bin/tinyproxy", "-d", "-c", config}, {m_port});
            if (!m_up) {
                m_daemon.Stop();
            }
        }
    }
    bool Up() const { return m_up; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(m_port); }
    std::string Url() const { return "http://" + Address(); }
    // Its log lines that name `text`.
    std::vector<std::string> LogLinesWith(const std::string& text) const {
        std::ifstream log(m_log);
        std::vector<std::string> lines;
        for (std::string line; std::getline(log, line);) {
            if (line.find(text) != std::string::npos) {
                lines.push_back(line);
            }
        }
        return lines;
    }

  private:
    std::string m_log;
    int m_port = 0;
    bool m_up = false;
    Daemon m_daemon;
};
