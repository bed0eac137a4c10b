/*
 * Plays both the list host and the file host for a download run. The constructor registers the
 * routes and points the proxy variables at the bound port; serving begins when a URL is asked for
 * or the list is set. The test fills the tables under m_lock, and Serve reads them on the server's
 * threads, logs the request and streams the body in pieces. Holds and delays are waited out
 * without the lock, so the test can still change the tables and read the log meanwhile.
 */
#include "tests/support/catalogue_server.h"

#include <cstdlib>
#include <thread>

namespace {

constexpr std::size_t kPiece = 1024;

// The path without the scheme and host a proxy client sends, with the game query.
std::string RequestPath(const httplib::Request& request) {
    std::string path = request.path;
    if (std::size_t scheme = path.find("://"); scheme != std::string::npos) {
        // For an "http" address the separator is found at 4, so the search starts at 7, past its
        // two slashes, and stops at the slash that ends the host. An address with no such slash
        // becomes "/".
        std::size_t slash = path.find('/', scheme + 3);
        path = slash == std::string::npos ? "/" : path.substr(slash);
    }
    if (request.has_param("game")) {
        path += "?game=" + request.get_param_value("game");
    }
    return path;
}

}  // namespace

CatalogueServer::CatalogueServer() {
    loop.server.Get(R"((?:http://[^/]+)?/games_csv\.asp)",
                    [this](const httplib::Request& request, httplib::Response& response) {
                        Serve(request, response, "list");
                    });
    // The host group does not capture, so matches[1] is the file name in both the direct and the
    // proxy form.
    loop.server.Get(R"((?:http://[^/]+)?/files/(.+))",
                    [this](const httplib::Request& request, httplib::Response& response) {
                        Serve(request, response, request.matches[1]);
                    });
    // BoundPort gives the port without starting the server, which leaves tests free to add routes.
    const std::string proxy = "http://127.0.0.1:" + std::to_string(loop.BoundPort());
    setenv("http_proxy", proxy.c_str(), 1);
    setenv("https_proxy", proxy.c_str(), 1);
    // Every request goes through this server, the files' direct URLs too: the compiled-in host
    // may itself be a loopback address, which an exception for 127.0.0.1 would let by.
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
}

CatalogueServer::~CatalogueServer() {
    for (const char* name : {"http_proxy", "https_proxy", "no_proxy", "NO_PROXY"}) {
        unsetenv(name);
    }
}

void CatalogueServer::ReachLoopbackDirectly() {
    setenv("no_proxy", "127.0.0.1", 1);
}

void CatalogueServer::SetList(std::string list, int status) {
    {
        std::lock_guard guard(m_lock);
        m_list = std::move(list);
        m_listStatus = status;
    }
    loop.Port();  // a run asks for its list first, so serving starts here at the latest
}

void CatalogueServer::AddFile(const std::string& name, std::string body) {
    std::lock_guard guard(m_lock);
    // A new body replaces the pointer, not the bytes, so a transfer already under way finishes
    // with the old body.
    m_files[name] = std::make_shared<const std::string>(std::move(body));
}

std::string CatalogueServer::Line(const std::string& title, const std::string& url, int sizeKb,
                                  const std::string& file, const std::string& pattern) {
    // Nothing is quoted: a comma inside a field would shift the columns after it. An empty pattern
    // leaves the line ending in a comma.
    return title + "," + url + "," + std::to_string(sizeKb) + "," + file + "," + pattern + "\n";
}

std::string CatalogueServer::Body(const std::string& file, int sizeKb) {
    // Body("game0.sh", 2) is 2048 times 'g'; an empty name gives 'x'.
    return std::string(static_cast<std::size_t>(sizeKb) * 1024, file.empty() ? 'x' : file[0]);
}

void CatalogueServer::ServeGames(const std::vector<Game>& games) {
    std::string list;
    for (const Game& game : games) {
        // FileUrl already starts the server, so extra routes must be in place before ServeGames is
        // called. The list is published last, when every file it names can be served.
        list += Line(game.title, FileUrl(game.file), game.sizeKb, game.file, game.pattern);
        AddFile(game.file, Body(game.file, game.sizeKb));
    }
    SetList(list);
}

void CatalogueServer::ServePresentGames(int count) {
    std::vector<Game> games;
    for (int i = 0; i < count; ++i) {
        // The empty pattern is passed explicitly, because leaving it out would make the title the
        // pattern.
        games.emplace_back("Game " + std::to_string(i), "game" + std::to_string(i) + ".sh", 1, "");
    }
    ServeGames(games);
}

void CatalogueServer::HoldList() {
    std::lock_guard guard(m_lock);
    m_holdList = true;
}

void CatalogueServer::Hold(const std::string& file) {
    std::lock_guard guard(m_lock);
    m_held.insert(file);
}

void CatalogueServer::SetDelay(const std::string& what, std::chrono::milliseconds delay) {
    std::lock_guard guard(m_lock);
    m_delays[what] = delay;
}

int CatalogueServer::PiecesSent(const std::string& what) {
    std::lock_guard guard(m_lock);
    return m_pieces[what];
}

std::vector<CatalogueServer::Request> CatalogueServer::Log() {
    std::lock_guard guard(m_lock);
    return m_log;
}

std::vector<std::string> CatalogueServer::LoggedPaths() {
    std::vector<std::string> paths;
    for (const Request& request : Log()) {
        paths.push_back(request.path);
    }
    return paths;
}

void CatalogueServer::Serve(const httplib::Request& request, httplib::Response& response,
                            const std::string& what) {
    std::shared_ptr<const std::string> body;
    int status = 404;
    bool holdList = false;
    std::size_t entry = 0;
    {
        std::lock_guard guard(m_lock);
        const Clock::time_point now = Clock::now();
        // The entry is remembered by index, since later requests may make the log reallocate;
        // entries are never removed, so the index stays valid.
        entry = m_log.size();
        m_log.push_back({RequestPath(request), now, now});
        // The name "list" belongs to the list, so a file added under it would not be served.
        if (what == "list") {
            status = m_listStatus;
            body = std::make_shared<const std::string>(m_list);
            holdList = m_holdList;
        } else if (auto it = m_files.find(what); it != m_files.end()) {
            status = 200;
            body = it->second;
        }
    }
    if (holdList) {
        // Release is lasting: once given, later holds pass at once. Without it the wait ends at
        // its time limit and the answer goes out anyway.
        loop.WaitForRelease();
    }
    response.status = status;
    if (status != 200) {
        response.set_content("<html>error page</html>", "text/html");
        return;
    }
    // The provider runs after Serve has returned, so it captures its values by copy; the shared
    // pointer keeps the body alive until the last piece.
    response.set_content_provider(
        body->size(), "application/octet-stream",
        [this, body, what, entry](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            std::chrono::milliseconds delay{0};
            bool held = false;
            {
                std::lock_guard guard(m_lock);
                // Looked up again for each piece, so a delay or hold set during a transfer applies
                // from the next piece on.
                delay = m_delays[what];
                held = offset > 0 && m_held.count(what) > 0;
            }
            if (held) {
                loop.WaitForRelease();
            }
            std::this_thread::sleep_for(delay);
            // A body of 2500 bytes goes out as 1024, 1024 and 452; at the third, 2048 + 452
            // reaches the size and the end time is noted.
            const std::size_t piece = std::min(length, kPiece);
            {
                std::lock_guard guard(m_lock);
                ++m_pieces[what];
                if (offset + piece == body->size()) {
                    // Before the last byte leaves: the client cannot have it, and so cannot have
                    // asked for anything after it, before this is noted.
                    m_log[entry].end = Clock::now();
                }
            }
            return sink.write(body->data() + offset, piece);
        });
}
