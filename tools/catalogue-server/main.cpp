// catalogue-server: serves a catalogue folder the way a publisher's list server and download
// servers would, on 127.0.0.1 only.
//
//   GET /games_csv.asp?game=NAME.exe   <root>/lists/NAME.csv, else <root>/lists/default.csv
//   GET /games_csv.asp.minisig?game=NAME.exe
//                                      the signature beside that list (NAME.csv.minisig, else
//                                      default.csv.minisig)
//   GET /files/PATH                    <root>/files/PATH
//
// Both also in the absolute form a client sends to a proxy (GET http://any.host/files/PATH), so
// that a program built for another host can reach this server through http_proxy.
//
// Bodies are streamed from the file in chunks, optionally throttled to a byte rate so that a
// client's progress can be watched.
#include <fcntl.h>
#include <httplib.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "request_log.h"

namespace {

std::atomic<bool> g_stopping{false};

struct ServerOptions {
    int port = 0;
    std::string root = ".";
    long long rate = 0;  // bytes per second; 0 = as fast as possible
    std::string logPath;
};

// The real path of `path` if it names a regular file inside the real folder `base`.
std::optional<std::string> FileInside(const std::string& base, const std::string& path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) {
        return std::nullopt;
    }
    const std::string real = resolved;
    if (real.size() <= base.size() || real.compare(0, base.size(), base) != 0 ||
        real[base.size()] != '/') {
        return std::nullopt;
    }
    struct stat info {};
    if (stat(real.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return real;
}

std::string RealFolder(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// A relative path with no way up: no empty, "." or ".." segment, no NUL, not absolute.
bool IsSafeRelativePath(const std::string& path) {
    if (path.empty() || path.front() == '/' || path.find('\0') != std::string::npos) {
        return false;
    }
    std::size_t begin = 0;
    while (begin <= path.size()) {
        std::size_t end = path.find('/', begin);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string segment = path.substr(begin, end - begin);
        if (segment.empty() || segment == "." || segment == "..") {
            return false;
        }
        begin = end + 1;
    }
    return true;
}

// An open file whose body goes out in chunks, paced from the moment the body begins.
struct StreamedBody {
    int fd = -1;
    long long rate = 0;
    std::chrono::steady_clock::time_point start;
    bool started = false;

    ~StreamedBody() {
        if (fd >= 0) {
            close(fd);
        }
    }
};

// Sleeps until `until`, in short slices so that a stop is noticed. False when stopping.
bool PaceUntil(std::chrono::steady_clock::time_point until) {
    const auto slice = std::chrono::milliseconds(20);
    while (!g_stopping.load()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) {
            return true;
        }
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(until - now, slice));
    }
    return false;
}

void ServeFile(const std::string& path, const char* contentType, long long rate,
               httplib::Response& res) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (fd >= 0) {
            close(fd);
        }
        res.status = 404;
        res.set_content("Not Found\n", "text/plain");
        return;
    }
    auto body = std::make_shared<StreamedBody>();
    body->fd = fd;
    body->rate = rate;
    t_request.streamed = true;
    // A chunk small enough that a throttled body moves about ten times a second.
    const std::size_t chunkLimit =
        rate > 0 ? static_cast<std::size_t>(std::clamp<long long>(rate / 10, 512, 64 * 1024))
                 : 64 * 1024;
    res.status = 200;
    res.set_content_provider(
        static_cast<std::size_t>(info.st_size), contentType,
        [body, chunkLimit](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            if (g_stopping.load()) {
                return false;
            }
            if (!body->started) {
                body->started = true;
                body->start = std::chrono::steady_clock::now();
            }
            char chunk[64 * 1024];
            const std::size_t wanted = std::min({length, chunkLimit, sizeof chunk});
            const ssize_t got = pread(body->fd, chunk, wanted, static_cast<off_t>(offset));
            if (got <= 0) {
                return false;  // the file shrank under us; the client sees a short body
            }
            // Hold each chunk back until the rate allows its last byte, so that the body ends
            // no sooner than size / rate after it began.
            if (body->rate > 0) {
                const auto due = std::chrono::microseconds(
                    static_cast<long long>((offset + static_cast<std::size_t>(got)) * 1e6 /
                                           static_cast<double>(body->rate)));
                if (!PaceUntil(body->start + due)) {
                    return false;
                }
            }
            if (!sink.write(chunk, static_cast<std::size_t>(got))) {
                return false;
            }
            t_request.bytesSent += static_cast<unsigned long long>(got);
            return true;
        });
}

void Usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: catalogue-server [--port N] [--root DIR] [--rate BYTES_PER_SECOND] "
                 "[--log FILE]\n"
                 "  --port N     port on 127.0.0.1 (0, the default, picks a free one)\n"
                 "  --root DIR   catalogue folder holding lists/ and files/ (default .)\n"
                 "  --rate N     send every body at no more than N bytes per second (0: no limit)\n"
                 "  --log FILE   one line per request: start_ms end_ms method target \"agent\" "
                 "status bytes\n"
                 "Prints \"port N\" once it listens; stops on SIGINT or SIGTERM.\n");
}

bool ParseNumber(const char* text, long long max, long long& out) {
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 0 || value > max) {
        return false;
    }
    out = value;
    return true;
}

bool ParseOptions(int argc, char** argv, ServerOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            Usage(stdout);
            std::exit(0);
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "catalogue-server: %s needs a value\n", option.c_str());
            return false;
        }
        const char* value = argv[++i];
        long long number = 0;
        if (option == "--port" && ParseNumber(value, 65535, number)) {
            options.port = static_cast<int>(number);
        } else if (option == "--rate" && ParseNumber(value, LLONG_MAX / 2, number)) {
            options.rate = number;
        } else if (option == "--root") {
            options.root = value;
        } else if (option == "--log") {
            options.logPath = value;
        } else {
            std::fprintf(stderr, "catalogue-server: bad option %s %s\n", option.c_str(), value);
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    ServerOptions options;
    if (!ParseOptions(argc, argv, options)) {
        Usage(stderr);
        return 2;
    }
    if (RealFolder(options.root).empty()) {
        std::fprintf(stderr, "catalogue-server: no such folder %s\n", options.root.c_str());
        return 2;
    }

    CRequestLog log;
    if (!options.logPath.empty() && !log.Open(options.logPath)) {
        std::fprintf(stderr, "catalogue-server: cannot write %s: %s\n", options.logPath.c_str(),
                     std::strerror(errno));
        return 2;
    }

    // SIGINT and SIGTERM are taken by one thread with sigwait; every other thread (the server's
    // pool included, created later) inherits the blocked mask.
    // A shell starts background jobs with SIGINT ignored, and an ignored signal never reaches
    // sigwait: take both back to their defaults first.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    httplib::Server server;
    // Short, so that an idle kept-alive connection does not hold up a stop for long.
    server.set_keep_alive_timeout(1);
    // As real servers do on kept-alive connections: without it the body waits behind the
    // headers for the client's delayed acknowledgement, some 40 ms per request.
    server.set_tcp_nodelay(true);
    server.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
        t_request = RequestRecord{};
        t_request.startMs = NowMs();
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_logger([&log](const httplib::Request& req, const httplib::Response& res) {
        log.Write(req, res);
        t_request = RequestRecord{};
    });

    // The folders are looked up per request, so the catalogue may be filled in after the start
    // (the demo writes its list once it knows the port).
    const std::string listsPath = options.root + "/lists";
    const std::string filesPath = options.root + "/files";
    const long long rate = options.rate;
    // httplib keeps an absolute target's scheme and host in the path; any host is this server.
    const std::string anyHost = R"((?:https?://[^/]+)?)";
    const std::string listRoute = anyHost + R"(/games_csv\.asp)";
    const std::string fileRoute = anyHost + R"(/files/(.*))";
    const std::string signatureRoute = anyHost + R"(/games_csv\.asp\.minisig)";
    // The list, or the signature beside it: the same name with `suffix`.
    auto serveList = [&](const httplib::Request& req, httplib::Response& res,
                         const std::string& suffix, const char* contentType) {
        std::string name = req.get_param_value("game");
        if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".exe") == 0) {
            name.resize(name.size() - 4);
        }
        // The name becomes a file name: nothing that could climb out of lists/.
        if (name.find_first_of(std::string("/\\\0", 3)) != std::string::npos ||
            (!name.empty() && name.front() == '.')) {
            res.status = 404;
            res.set_content("Not Found\n", "text/plain");
            return;
        }
        const std::string listsDir = RealFolder(listsPath);
        std::optional<std::string> list;
        if (!listsDir.empty()) {
            if (!name.empty()) {
                list = FileInside(listsDir, listsDir + "/" + name + ".csv");
            }
            if (!list) {
                list = FileInside(listsDir, listsDir + "/default.csv");
            }
            // The signature of the very list this name is answered with, if it has one.
            if (list && !suffix.empty()) {
                list = FileInside(listsDir, *list + suffix);
            }
        }
        if (!list) {
            res.status = 404;
            res.set_content("Not Found\n", "text/plain");
            return;
        }
        ServeFile(*list, contentType, rate, res);
    };
    server.Get(listRoute, [&](const httplib::Request& req, httplib::Response& res) {
        serveList(req, res, "", "text/csv");
    });
    server.Get(signatureRoute, [&](const httplib::Request& req, httplib::Response& res) {
        serveList(req, res, ".minisig", "text/plain");
    });
    server.Get(fileRoute, [&](const httplib::Request& req, httplib::Response& res) {
        const std::string relative = req.matches[1];
        const std::string filesDir = RealFolder(filesPath);
        std::optional<std::string> file;
        if (!filesDir.empty() && IsSafeRelativePath(relative)) {
            file = FileInside(filesDir, filesDir + "/" + relative);
        }
        if (!file) {
            res.status = 404;
            res.set_content("Not Found\n", "text/plain");
            return;
        }
        ServeFile(*file, "application/octet-stream", rate, res);
    });

    int port = options.port;
    if (port == 0) {
        port = server.bind_to_any_port("127.0.0.1");
    } else if (!server.bind_to_port("127.0.0.1", port)) {
        port = -1;
    }
    if (port <= 0) {
        std::fprintf(stderr, "catalogue-server: cannot listen on 127.0.0.1:%d\n", options.port);
        return 1;
    }
    std::printf("port %d\n", port);
    std::fflush(stdout);

    std::atomic<bool> listenEnded{false};
    std::thread signalWaiter([&server, &stopSignals, &listenEnded] {
        int received = 0;
        sigwait(&stopSignals, &received);
        g_stopping.store(true);
        // A stop before the server runs would be lost: wait for it to run.
        while (!server.is_running() && !listenEnded.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        server.stop();
    });

    const bool listened = server.listen_after_bind();
    listenEnded.store(true);
    if (!g_stopping.load()) {
        // The server ended by itself: wake the waiter so that it can be joined.
        pthread_kill(signalWaiter.native_handle(), SIGTERM);
    }
    signalWaiter.join();
    return listened || g_stopping.load() ? 0 : 1;
}
