// The catalogue server's request log: one line per request, written once it has been answered.
#pragma once

#include <httplib.h>

#include <cstdio>
#include <mutex>
#include <string>

long long NowMs();

// What the log line of the request being handled on this thread needs. httplib handles one
// request at a time per thread, from routing through the body to the logger.
struct RequestRecord {
    long long startMs = 0;
    bool streamed = false;
    unsigned long long bytesSent = 0;
};
extern thread_local RequestRecord t_request;

class CRequestLog {
  public:
    bool Open(const std::string& path) {
        m_file = std::fopen(path.c_str(), "w");
        return m_file != nullptr;
    }

    // start_ms end_ms METHOD target "User-Agent" status bytes
    void Write(const httplib::Request& req, const httplib::Response& res) {
        if (m_file == nullptr) {
            return;
        }
        const long long endMs = NowMs();
        const long long startMs = t_request.startMs != 0 ? t_request.startMs : endMs;
        unsigned long long bytes = t_request.streamed ? t_request.bytesSent : res.body.size();
        if (req.method == "HEAD") {
            bytes = 0;
        }
        const std::string target = Printable(req.target.empty() ? req.path : req.target);
        const std::string agent = Printable(req.get_header_value("User-Agent"));
        std::lock_guard<std::mutex> lock(m_mutex);
        std::fprintf(m_file, "%lld %lld %s %s \"%s\" %d %llu\n", startMs, endMs,
                     Printable(req.method).c_str(), target.c_str(), agent.c_str(), res.status,
                     bytes);
        std::fflush(m_file);
    }

  private:
    // One request, one line: control characters, blanks in the target and quotes in the agent
    // would break the fields apart.
    static std::string Printable(const std::string& text) {
        std::string out;
        for (unsigned char c : text) {
            out += (c < 0x20 || c == 0x7f || c == '"') ? '?' : static_cast<char>(c);
        }
        return out;
    }

    std::FILE* m_file = nullptr;
    std::mutex m_mutex;
};
