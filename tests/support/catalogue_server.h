// The catalogue a whole run fetches: the list and the installers, served by a loopback server
// that the compiled-in list host reaches through the proxy variables. Every request is logged
// before it is answered, so a client that has its answer finds its request here.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/loopback_server.h"

class CatalogueServer {
  public:
    using Clock = std::chrono::steady_clock;

    struct Request {
        std::string path;  // as the client asked for it, query included, without scheme and host
        Clock::time_point start;  // when it arrived
        Clock::time_point end;    // just before its last byte went out (its arrival for an error)
    };

    // One list line and its file: `sizeKb` KB filled with the file name's first letter. Without a
    // pattern the title is the pattern, which nothing on a scratch system matches.
    struct Game {
        Game(std::string title, std::string file, int sizeKb,
             std::optional<std::string> pattern = std::nullopt)
            : title(std::move(title)),
              file(std::move(file)),
              sizeKb(sizeKb),
              pattern(pattern.value_or(this->title)) {}
        std::string title;
        std::string file;
        int sizeKb;
        std::string pattern;
    };

    // Sets http_proxy and https_proxy to this server, with no exception for any host; the
    // destructor unsets them.
    CatalogueServer();
    ~CatalogueServer();
    CatalogueServer(const CatalogueServer&) = delete;
    CatalogueServer& operator=(const CatalogueServer&) = delete;

    // For tests that also reach servers of their own on 127.0.0.1 (below HTTP, or with TLS):
    // loopback addresses go direct (no_proxy). A proxy cannot tell ports apart, so such a test
    // needs a list host that is not 127.0.0.1.
    void ReachLoopbackDirectly();

    void SetList(std::string list, int status = 200);
    void AddFile(const std::string& name, std::string body);
    // Serves the games' files and a list of them.
    void ServeGames(const std::vector<Game>& games);
    // A list of `count` games that are all present already (an empty pattern matches any folder
    // with an entry), so a run loads them and fetches nothing.
    void ServePresentGames(int count);
    static std::string Line(const std::string& title, const std::string& url, int sizeKb,
                            const std::string& file, const std::string& pattern);
    static std::string Body(const std::string& file, int sizeKb);

    // The list's answer waits for Release().
    void HoldList();
    // The file's first piece goes out at once, the rest after Release().
    void Hold(const std::string& file);
    void Release() { loop.Release(); }
    // Bodies go out in 1 KB pieces; each piece of `what` (a file name, or "list") waits this long.
    void SetDelay(const std::string& what, std::chrono::milliseconds delay);
    // The pieces of `what` written so far.
    int PiecesSent(const std::string& what);

    // A route of its own for `path` (a pattern), in both forms a request for it takes: direct,
    // and through the proxy with scheme and host. Added before the first URL is asked for.
    void Get(const std::string& path, httplib::Server::Handler handler) {
        loop.server.Get("(?:http://[^/]+)?" + path, std::move(handler));
    }

    std::string Url(const std::string& path) { return loop.Url(path); }
    std::string FileUrl(const std::string& name) { return loop.Url("/files/" + name); }
    std::vector<Request> Log();
    std::vector<std::string> LoggedPaths();

  private:
    void Serve(const httplib::Request& request, httplib::Response& response,
               const std::string& what);

    std::mutex m_lock;
    std::string m_list;
    int m_listStatus = 200;
    bool m_holdList = false;
    std::map<std::string, std::shared_ptr<const std::string>> m_files;
    std::set<std::string> m_held;
    std::map<std::string, std::chrono::milliseconds> m_delays;
    std::map<std::string, int> m_pieces;
    std::vector<Request> m_log;

  public:
    // Further routes are added with Get before the first URL is asked for. Declared
    // last, so it stops serving (a held answer included) before the tables its handlers read go.
    LoopbackServer loop;
};
