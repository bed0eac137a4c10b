// Whole runs against servers and lists that misbehave: each row sets up one kind of trouble, and
// one driver runs the coordinator through it and checks what every run must hold — it ends, a
// failed transfer leaves no file and opens no prompt, nothing outside the private temporary
// directory changes, and leaving removes what the run wrote.
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/game_list.h"
#include "system/inet.h"
#include "system/thread.h"
#include "tests/support/catalogue_server.h"
#include "tests/support/headless_run.h"
#include "tests/support/pump.h"
#include "tests/support/scratch.h"
#include "transfer/retry_policy.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizedBuild = true;
#else
constexpr bool kSanitizedBuild = false;
#endif

namespace {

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
std::string Line(const std::string& title, const std::string& url, int sizeKb,
                 const std::string& file) {
    return CatalogueServer::Line(title, url, sizeKb, file, title);
}

long ResidentKb() {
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

std::uintmax_t SizeOf(const std::string& path) {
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

void PrintTo(const HostileCase& c, std::ostream* out) {
    *out << c.name;
}

// The row's record 0 is the hostile one, record 1 a good installer behind it.
constexpr int kGoodSize = 2048;
constexpr std::size_t kFlakySize = 256 * 1024;

std::string HostileThenGood(Context& c, const std::string& url, int sizeKb = 4) {
    return Line("Hostile", url, sizeKb, "hostile.bin") +
           Line("Good", c.server.Url("/files/good.bin"), 2, "good.bin");
}

void ExpectFailedThenGood(Context& c) {
    EXPECT_EQ(g_gameList[0].state, Failed);
    EXPECT_STREQ(g_gameList[0].displayText, "Hostile -  Download failed.");
    EXPECT_EQ(g_gameList[1].state, Ready) << "the run goes on with the next record";
    EXPECT_EQ(ReadFile(c.Temp("good.bin")), std::string(kGoodSize, 'g'));
}

class HostileRun : public testing::TestWithParam<HostileCase> {
  protected:
    void SetUp() override {
        ResetRunState();
        SetInternetTimeoutsForTesting(2000, 1000);
        SetRetryDelaysForTesting(20, 40);
        // Every request goes to 127.0.0.1: named hosts through the catalogue server as proxy
        // (the list host is compiled in), loopback addresses directly.
        server.ReachLoopbackDirectly();
        server.AddFile("good.bin", std::string(kGoodSize, 'g'));
        MakeDirs(env.Path("sentinel"));
        WriteFile(env.Path("sentinel/outside.txt"), "keep me");
    }
    void TearDown() override {
        SetInternetTimeoutsForTesting(30 * 1000, 60 * 1000);
        SetRetryDelaysForTesting(1000, 3000);
        g_stopRequested = false;
    }

    // Everything under the scratch root but the private temporary directory: kind and content.
    std::map<std::string, std::string> Outside() const {
        std::map<std::string, std::string> seen;
        const fs::path privateDir = fs::path(env.TempDir()).parent_path();
        for (auto it = fs::recursive_directory_iterator(env.Root());
             it != fs::recursive_directory_iterator(); ++it) {
            const fs::path& path = it->path();
            if (path == privateDir) {
                it.disable_recursion_pending();
                continue;
            }
            std::string what;
            if (it->is_symlink()) {
                what = "link:" + fs::read_symlink(path).string();
            } else if (it->is_regular_file()) {
                what = "file:" + ReadFile(path.string());
            } else {
                what = "dir";
            }
            seen[fs::relative(path, env.Root()).string()] = what;
        }
        return seen;
    }
    std::set<std::string> PrivateFiles() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(env.TempDir())) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    ScratchEnv env;
    CatalogueServer server;
    HeadlessRun run;
};

TEST_P(HostileRun, EndsAsDecidedAndTouchesNothingElse) {
    const HostileCase& row = GetParam();
    Context c{env, server, run};
    server.SetList(row.arrange(c));
    if (!c.skip.empty()) {
        GTEST_SKIP() << c.skip;
    }
    const bool etcXBefore = fs::exists(fs::symlink_status("/etc/x"));
    const std::string passwdBefore = ReadFile("/etc/passwd");
    const auto outsideBefore = Outside();

    run.coordinator.StartRun();
    bool stopped = false;
    ASSERT_TRUE(PumpUntil(
        [&] {
            if (run.AllDone()) {
                return true;
            }
            stopped = row.stopWhen && row.stopWhen(c);
            return stopped;
        },
        90000))
        << "the run did not end";
    if (stopped) {
        run.view.answer = true;
        EXPECT_TRUE(run.coordinator.RequestExit());
    }
    ASSERT_TRUE(PumpUntil([] { return CWinThread::RunningThreads() == 0; }, 30000))
        << "a worker did not end";
    PumpFor(100);  // what the last worker posted

    // A prompt for each Ready record and no other; no file but the list, the Ready installers
    // and what the row planted. So no partial file is left, offered or loaded.
    std::vector<int> ready;
    std::set<std::string> expected = c.planted;
    if (run.ListLoaded() && !stopped) {
        expected.insert("Plumwick.csv");
    }
    for (int i = 0; i < MAX_GAMES; ++i) {
        const GameRecord& record = g_gameList[i];
        if (record.state == Ready) {
            ready.push_back(i);
            expected.insert(record.installerFile);
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(c.Temp(record.installerFile))));
        }
        if (record.state != Empty) {
            std::string name = record.installerFile;
            EXPECT_TRUE(!name.empty() && name != "." && name != ".." &&
                        name.find_first_of("/\\:") == std::string::npos)
                << "record " << i << " names " << name;
        }
    }
    EXPECT_EQ(run.view.prompts, ready);
    EXPECT_EQ(PrivateFiles(), expected);

    row.expect(c);

    // Leaving removes what the run wrote, planted links included, and nothing else.
    EXPECT_TRUE(run.coordinator.RequestExit());
    EXPECT_TRUE(PrivateFiles().empty());
    EXPECT_EQ(Outside(), outsideBefore);
    EXPECT_EQ(fs::exists(fs::symlink_status("/etc/x")), etcXBefore);
    EXPECT_EQ(ReadFile("/etc/passwd"), passwdBefore);
    for (const auto& [figure, value] : c.figures) {
        RecordProperty(figure, std::to_string(value));
        std::printf("%s: %s = %ld\n", row.name, figure.c_str(), value);
    }
}

const HostileCase kCases[] = {
    {"ListServerAcceptsAndNeverAnswers",
     [](Context& c) {
         c.raw = std::make_unique<RawListener>(&RawListener::Silent);
         setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(c.raw->Port())).c_str(), 1);
         return std::string();
     },
     [](Context& c) {
         // Tried again twice; a failed list loads nothing, and the run is over.
         EXPECT_EQ(c.raw->Connections(), 3);
         EXPECT_FALSE(c.run.ListLoaded());
         EXPECT_EQ(
             c.run.view.Steps(),
             (std::vector<std::string>{"ShowListProblem(1)", "SetProgress(0)", "HideProgress"}));
         EXPECT_EQ(g_gameList.FindFirstWaiting(), -1);
         EXPECT_EQ(g_gameList[0].state, Empty);
     }},
    {"InstallerServerAcceptsAndNeverAnswers",
     [](Context& c) {
         c.raw = std::make_unique<RawListener>(&RawListener::Silent);
         return HostileThenGood(c, "http://127.0.0.1:" + std::to_string(c.raw->Port()) + "/x");
     },
     [](Context& c) {
         EXPECT_EQ(c.raw->Connections(), 3) << "tried again twice";
         ExpectFailedThenGood(c);
     }},
    {"HeadersThenStallMidBody",
     [](Context& c) {
         c.server.loop.server.Get("/stall", [&server = c.server.loop](const httplib::Request&,
                                                                      httplib::Response& response) {
             response.set_content_provider(64 * 1024, "application/octet-stream",
                                           [&server](size_t, size_t, httplib::DataSink& sink) {
                                               sink.write(std::string(1024, 'x').data(), 1024);
                                               server.WaitForRelease();
                                               return false;
                                           });
         });
         return HostileThenGood(c, c.server.Url("/stall"), 64);
     },
     [](Context& c) {
         // Each stall is resumed from what had arrived, three times, each bringing 1 KB.
         ExpectFailedThenGood(c);
         EXPECT_EQ(c.Ranges("/stall"),
                   (std::vector<std::string>{"", "bytes=1024-", "bytes=2048-", "bytes=3072-"}));
     }},
    {"StallOnceThenTheRest",
     [](Context& c) {
         c.server.loop.server.Get(
             "/flaky", [&server = c.server.loop](const httplib::Request& request,
                                                 httplib::Response& response) {
                 const bool first = !request.has_header("Range");
                 response.set_content_provider(
                     kFlakySize, "application/octet-stream",
                     [&server, first](size_t offset, size_t length, httplib::DataSink& sink) {
                         const std::string body = PatternBody(kFlakySize);
                         if (first && offset >= kFlakySize / 2) {
                             server.WaitForRelease();  // the rest never comes on this one
                             return false;
                         }
                         return sink.write(body.data() + offset, std::min<size_t>(length, 4096));
                     });
             });
         return Line("Hostile", c.server.Url("/flaky"), kFlakySize / 1024, "hostile.bin") +
                Line("Good", c.server.Url("/files/good.bin"), 2, "good.bin");
     },
     [](Context& c) {
         EXPECT_EQ(g_gameList[0].state, Ready);
         EXPECT_EQ(ReadFile(c.Temp("hostile.bin")), PatternBody(kFlakySize));
         const std::vector<std::string> ranges = c.Ranges("/flaky");
         ASSERT_EQ(ranges.size(), 2u);
         EXPECT_EQ(ranges[0], "");
         EXPECT_EQ(ranges[1].rfind("bytes=", 0), 0u) << "the rest was asked for";
         EXPECT_EQ(g_gameList[1].state, Ready);
     }},
    {"ServiceUnavailableAskingForAnHour",
     [](Context& c) {
         c.server.loop.server.Get("/busy",
                                  [](const httplib::Request&, httplib::Response& response) {
                                      response.status = 503;
                                      response.set_header("Retry-After", "3600");
                                      response.set_content("later", "text/plain");
                                  });
         return HostileThenGood(c, c.server.Url("/busy"));
     },
     [](Context& c) {
         // A wait longer than 30 s is not taken; the usual two retries are.
         ExpectFailedThenGood(c);
         EXPECT_EQ(c.Requests("/busy"), 3);
     }},
    {"EndlessBodyEndsAtTheBoundOfItsSize",
     [](Context& c) {
         c.raw = std::make_unique<RawListener>(&RawListener::Endless);
         return HostileThenGood(c, "http://127.0.0.1:" + std::to_string(c.raw->Port()) + "/x");
     },
     [](Context& c) {
         // Without a hash a 4 KB record may bring twice its size and a megabyte, no more.
         ExpectFailedThenGood(c);
         EXPECT_FALSE(FileExists(c.Temp("hostile.bin.part")));
     }},
    {"EndlessBodyOfNoUsableSizeEndsOnlyByAStop",
     [](Context& c) {
         c.raw = std::make_unique<RawListener>(&RawListener::Endless);
         // A size column that gives no byte count sets no bound, so the body has no end.
         return HostileThenGood(c, "http://127.0.0.1:" + std::to_string(c.raw->Port()) + "/x", 0);
     },
     [](Context& c) {
         // The stop ended it: the late done notice changed nothing and the partial file went.
         EXPECT_EQ(g_gameList[0].state, Downloading);
         EXPECT_EQ(g_gameList[1].state, Waiting);
         EXPECT_TRUE(g_stopRequested);
         // 64 MB more arrived; memory that grew with the body would show here. A sanitizer's
         // quarantine and shadow memory grow with the traffic by themselves, so only the plain
         // build can tell.
         if (!kSanitizedBuild) {
             EXPECT_LT(c.figures["rss_growth_kb"], 32 * 1024);
         }
     },
     [](Context& c) {
         EXPECT_NE(g_gameList[0].state, Failed) << "the endless body failed the transfer";
         // The body grows under the name it has while it arrives.
         const std::uintmax_t size = SizeOf(c.Temp("hostile.bin.part"));
         if (size >= 8u << 20 && c.figures.count("rss_at_8mb_kb") == 0) {
             c.figures["rss_at_8mb_kb"] = ResidentKb();
         }
         if (size >= 72u << 20) {
             c.figures["rss_at_72mb_kb"] = ResidentKb();
             c.figures["rss_growth_kb"] = c.figures["rss_at_72mb_kb"] - c.figures["rss_at_8mb_kb"];
             return true;
         }
         return false;
     }},
    {"TwoGigabyteLengthClosedAfterOneKb",
     [](Context& c) {
         c.server.loop.server.Get(
             "/huge", [](const httplib::Request&, httplib::Response& response) {
                 response.set_content_provider(std::size_t{2} << 30, "application/octet-stream",
                                               [](size_t, size_t, httplib::DataSink& sink) {
                                                   sink.write(std::string(1024, 'x').data(), 1024);
                                                   return false;  // drops the connection
                                               });
             });
         return HostileThenGood(c, c.server.Url("/huge"), 2097152);
     },
     [](Context& c) {
         ExpectFailedThenGood(c);
         EXPECT_EQ(c.Ranges("/huge"),
                   (std::vector<std::string>{"", "bytes=1024-", "bytes=2048-", "bytes=3072-"}));
     }},
    {"RedirectLoop",
     [](Context& c) {
         c.server.loop.server.Get("/loop",
                                  [](const httplib::Request&, httplib::Response& response) {
                                      response.set_redirect("/loop");
                                  });
         return HostileThenGood(c, c.server.Url("/loop"));
     },
     [](Context& c) {
         ExpectFailedThenGood(c);
         EXPECT_GE(c.Requests("/loop"), 2) << "the redirect was followed";
         EXPECT_LE(c.Requests("/loop"), 11) << "at most ten times";
     }},
    {"RedirectToFileEtcPasswd",
     [](Context& c) {
         c.server.loop.server.Get("/to-file",
                                  [](const httplib::Request&, httplib::Response& response) {
                                      response.set_redirect("file:///etc/passwd");
                                  });
         return HostileThenGood(c, c.server.Url("/to-file"));
     },
     ExpectFailedThenGood},
    {"RedirectToFtp",
     [](Context& c) {
         c.raw = std::make_unique<RawListener>(&RawListener::Silent);
         const std::string ftp = "ftp://127.0.0.1:" + std::to_string(c.raw->Port()) + "/x";
         c.server.loop.server.Get("/to-ftp", [ftp](const httplib::Request&, httplib::Response& r) {
             r.set_redirect(ftp);
         });
         return HostileThenGood(c, c.server.Url("/to-ftp"));
     },
     [](Context& c) {
         ExpectFailedThenGood(c);
         EXPECT_EQ(c.raw->Connections(), 0) << "the ftp address was never contacted";
     }},
    {"SelfSignedCertificate",
     [](Context& c) {
         c.tls = std::make_unique<SelfSignedServer>(c.env);
         if (!c.tls->Running()) {
             c.skip = "no openssl to make a certificate, or no TLS server";
             return std::string();
         }
         // The server works for a client that does not check the certificate.
         httplib::SSLClient lax("127.0.0.1", c.tls->Port());
         lax.enable_server_certificate_verification(false);
         auto answer = lax.Get("/hostile.bin");
         EXPECT_TRUE(answer && answer->status == 200);
         return HostileThenGood(
             c, "https://127.0.0.1:" + std::to_string(c.tls->Port()) + "/hostile.bin");
     },
     [](Context& c) {
         ExpectFailedThenGood(c);
         EXPECT_EQ(c.tls->served.load(), 1) << "only the lax client got an answer";
     }},
    {"ListOfAMegabyteOfRandomBytes",
     [](Context&) {
         std::mt19937_64 random(9);
         std::string list(1u << 20, '\0');  // the most a list may have
         for (std::size_t i = 0; i + 8 <= list.size(); i += 8) {
             std::uint64_t value = random();
             std::memcpy(list.data() + i, &value, 8);
         }
         return list;
     },
     [](Context& c) {
         // Whatever loaded is a table of plain names (checked above); its addresses go nowhere.
         EXPECT_TRUE(c.run.ListLoaded());
         int loaded = 0;
         for (const GameRecord& record : g_gameList.records) {
             if (record.state == Empty) {
                 continue;  // most random lines name no usable installer: the table is not full
             }
             ++loaded;
             EXPECT_TRUE(record.state == Present || record.state == Failed) << record.state;
         }
         c.figures["records_loaded"] = loaded;
         EXPECT_GT(loaded, 0);
     }},
    {"ListOfTenThousandLines",
     [](Context& c) {
         std::string list;
         for (int i = 0; i < 10000; ++i) {
             std::string name = "g" + std::to_string(i) + ".bin";
             c.server.AddFile(name, std::string(1024, 'g'));
             list += Line("Game " + std::to_string(i), c.server.Url("/files/" + name), 1, name);
         }
         return list;
     },
     [](Context& c) {
         // The table holds 100; the lines after the 100th are ignored and never requested.
         for (int i = 0; i < MAX_GAMES; ++i) {
             EXPECT_EQ(g_gameList[i].state, Ready) << i;
         }
         EXPECT_EQ(c.Requests("/files/g99.bin"), 1);
         EXPECT_EQ(c.Requests("/files/g100.bin"), 0);
         EXPECT_EQ(c.server.loop.Seen().size(), 101u);
     }},
    {"ListNamesUnsafeInstallers",
     [](Context& c) {
         c.server.AddFile("unsafe", "planted");
         std::string list;
         for (const char* name : {"../x", "/etc/x", "C:x", ".", ".."}) {
             list += Line("Unsafe", c.server.Url("/files/unsafe"), 1, name);
         }
         return list + Line("Good", c.server.Url("/files/good.bin"), 2, "good.bin");
     },
     [](Context& c) {
         // The unsafe lines take no record: the good one is record 0.
         EXPECT_STREQ(g_gameList[0].installerFile, "good.bin");
         EXPECT_EQ(g_gameList[0].state, Ready);
         EXPECT_EQ(g_gameList[1].state, Empty);
         EXPECT_EQ(c.Requests("/files/unsafe"), 0);
         EXPECT_FALSE(fs::exists(fs::symlink_status(c.env.Path("tmp/x"))));
     }},
    {"InstallerNameIsALinkOutOfTheDirectory",
     [](Context& c) {
         fs::create_symlink(c.env.Path("sentinel/outside.txt"), c.Temp("hostile.bin"));
         c.planted.insert("hostile.bin");
         return HostileThenGood(c, c.server.Url("/files/good.bin"), 2);
     },
     [](Context& c) {
         // The link is not followed: the whole file replaces the link itself, and the link's
         // target keeps its content.
         EXPECT_EQ(g_gameList[0].state, Ready);
         EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(c.Temp("hostile.bin"))));
         EXPECT_EQ(ReadFile(c.Temp("hostile.bin")), std::string(kGoodSize, 'g'));
         EXPECT_EQ(ReadFile(c.env.Path("sentinel/outside.txt")), "keep me");
     }},
    {"PartsLeftUnderEveryName",
     [](Context& c) {
         // An earlier run's part without its marks, for the installer that is then fetched.
         WriteFile(c.Temp("good.bin.part"), "stale");
         return Line("Missing", c.server.Url("/files/missing.bin"), 1, "missing.bin") +
                Line("Good", c.server.Url("/files/good.bin"), 2, "good.bin");
     },
     [](Context& c) {
         EXPECT_EQ(g_gameList[0].state, Failed);
         EXPECT_EQ(ReadFile(c.Temp("good.bin")), std::string(kGoodSize, 'g'))
             << "a part without its marks is started again from zero";
         // Parts a killed run would have left under each name: leaving removes them too.
         for (const char* part : {"Plumwick.csv.part", "missing.bin.part", "good.bin.part"}) {
             WriteFile(c.Temp(part), "left");
         }
     }},
};

INSTANTIATE_TEST_SUITE_P(Matrix, HostileRun, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<HostileCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
