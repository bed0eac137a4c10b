#include "system/inet.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>

#include "system/module.h"
#include "system/text.h"

namespace {

std::atomic<DWORD> g_connectTimeoutMs{30 * 1000};
std::atomic<DWORD> g_receiveTimeoutMs{60 * 1000};

// A large receive buffer means few reads from the socket (1 MiB measured faster
// still, but costs more memory than a transfer may take); the staging holds a
// whole one beside what is left of the reader's last chunk, so curl is paused
// only when the reader falls behind.
constexpr long kReceiveBufferSize = 512 * 1024;
constexpr std::size_t kStagingSize = kReceiveBufferSize + 64 * 1024;
constexpr long kMaxRedirects = 10;
// A wait for the network ends when data comes, or at the latest after this; a
// stop wakes it at once (WakeInternetTransfers).
constexpr long kIdlePollMs = 1000;

// The multi handles of every open transfer, so that a stop can wake them from
// any thread. Leaked on purpose: a worker may still be running while the
// process ends.
struct LiveTransfers {
    std::mutex lock;
    std::set<CURLM*> multis;
};

LiveTransfers& Live() {
    static LiveTransfers* live = new LiveTransfers;
    return *live;
}

CURLcode GlobalInit() {
    // Once per process, whichever thread comes first; never cleaned up, since a
    // worker may still be running while the process ends.
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    return result;
}

InternetError KindOf(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_CONNECT:
            return InternetError::CannotConnect;
        case CURLE_OPERATION_TIMEDOUT:
            return InternetError::TimedOut;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return InternetError::ConnectionReset;
        case CURLE_GOT_NOTHING:
            return InternetError::EmptyReply;
        case CURLE_PARTIAL_FILE:
            return InternetError::BodyCutShort;
        case CURLE_BAD_CONTENT_ENCODING:
            return InternetError::BadAnswer;
        default:
            return InternetError::Other;
    }
}

// One header of the final response, or nothing.
std::optional<std::string> ResponseHeader(CURL* easy, const char* name) {
    curl_header* header = nullptr;
    if (curl_easy_header(easy, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK) {
        return std::nullopt;
    }
    return std::string(header->value);
}

// Two Content-Length headers, or one listing two values, that disagree (or do
// not parse) leave the body's end unknown: curl would go by the last one and
// cut the body short silently.
bool LengthsConflict(CURL* easy) {
    std::optional<std::uint64_t> seen;
    for (std::size_t index = 0;; ++index) {
        curl_header* header = nullptr;
        if (curl_easy_header(easy, "Content-Length", index, CURLH_HEADER, -1, &header) !=
            CURLHE_OK) {
            return false;
        }
        std::string_view values = header->value;
        for (;;) {
            const std::size_t comma = values.find(',');
            const std::string_view item = TrimSpace(values.substr(0, comma));
            if (item.empty() || item.size() > 19 ||
                item.find_first_not_of("0123456789") != std::string_view::npos) {
                return true;
            }
            std::uint64_t value = 0;
            for (char digit : item) {
                value = value * 10 + static_cast<std::uint64_t>(digit - '0');
            }
            if (seen && *seen != value) {
                return true;
            }
            seen = value;
            if (comma == std::string_view::npos) {
                break;
            }
            values.remove_prefix(comma + 1);
        }
    }
}

}  // namespace

// One GET on its own multi handle, driven by the thread that reads it.
struct CHttpTransfer {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_slist* headers = nullptr;
    std::unique_ptr<char[]> staging{new char[kStagingSize]};
    std::size_t readPos = 0;
    std::size_t writePos = 0;
    bool paused = false;
    bool headersDone = false;
    bool redirecting = false;  // the response being received has a Location curl will follow
    bool finished = false;
    CURLcode result = CURLE_OK;
    std::string reason;  // the reason phrase of the latest status line
    const std::atomic<bool>* stop = nullptr;
    // Once connected, no byte for this long ends the transfer. curl's own
    // low-speed check judges an average over several seconds, so after a burst it
    // notices a dead connection late.
    std::chrono::milliseconds idleLimit{0};
    bool connected = false;
    std::chrono::steady_clock::time_point lastByte;
    char error[CURL_ERROR_SIZE] = {};

    ~CHttpTransfer() {
        if (multi != nullptr) {
            // Under the registry's lock, so no wake-up reaches a handle being cleaned
            // up.
            std::lock_guard guard(Live().lock);
            Live().multis.erase(multi);
        }
        if (multi != nullptr && easy != nullptr) {
            curl_multi_remove_handle(multi, easy);
        }
        if (easy != nullptr) {
            curl_easy_cleanup(easy);
        }
        if (multi != nullptr) {
            curl_multi_cleanup(multi);
        }
        curl_slist_free_all(headers);
    }

    std::size_t Staged() const { return writePos - readPos; }

    [[noreturn]] void Fail(CURLcode code) const {
        const char* detail = error[0] != '\0' ? error : curl_easy_strerror(code);
        throw CInternetException(static_cast<DWORD>(code), detail, KindOf(code));
    }

    static std::size_t OnHeader(char* data, std::size_t, std::size_t count, void* user) {
        auto* self = static_cast<CHttpTransfer*>(user);
        self->lastByte = std::chrono::steady_clock::now();
        std::string_view line(data, count);
        if (StartsWithNoCase(line, "http/")) {
            self->redirecting = false;
            // "HTTP/1.1 503 Service Unavailable": what follows the code is the reason
            // phrase.
            const std::size_t code = line.find(' ');
            const std::size_t phrase =
                code == std::string_view::npos ? code : line.find(' ', code + 1);
            self->reason = phrase == std::string_view::npos
                               ? std::string()
                               : std::string(TrimSpace(line.substr(phrase + 1)));
        } else if (StartsWithNoCase(line, "location:")) {
            self->redirecting = line.find_first_not_of(" \t\r\n", 9) != std::string_view::npos;
        } else if (line == "\r\n" || line == "\n") {
            long status = 0;
            curl_easy_getinfo(self->easy, CURLINFO_RESPONSE_CODE, &status);
            // Interim (1xx) and followed redirect responses are not the answer.
            bool redirect = status / 100 == 3 && self->redirecting;
            if (status >= 200 && !redirect) {
                self->headersDone = true;
            }
        }
        return count;
    }

    static std::size_t OnBody(char* data, std::size_t, std::size_t count, void* user) {
        auto* self = static_cast<CHttpTransfer*>(user);
        if (count > kStagingSize - self->writePos) {
            // curl keeps the data and hands it over again once Read has emptied the
            // staging.
            self->paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        std::memcpy(self->staging.get() + self->writePos, data, count);
        self->writePos += count;
        self->headersDone = true;
        self->lastByte = std::chrono::steady_clock::now();
        return count;
    }

    void CheckIdle() {
        const auto now = std::chrono::steady_clock::now();
        if (!connected) {
            curl_off_t connectTime = 0;
            curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connectTime);
            connected = connectTime > 0;
            lastByte = now;
        } else if (idleLimit.count() > 0 && now - lastByte > idleLimit) {
            throw CInternetException(
                static_cast<DWORD>(CURLE_OPERATION_TIMEDOUT),
                "no data received for " + std::to_string(idleLimit.count()) + " ms",
                InternetError::TimedOut);
        }
    }

    [[noreturn]] static void Stopped() {
        throw CInternetException(0, "stopped", InternetError::Stopped);
    }

    // Runs curl until `ready` holds or the transfer has ended.
    template <typename Ready>
    void Drive(Ready ready) {
        if (readPos > 0) {
            // What is left is less than the reader asks for: keep it, at the front.
            std::memmove(staging.get(), staging.get() + readPos, Staged());
            writePos -= readPos;
            readPos = 0;
        }
        if (paused) {
            paused = false;
            CURLcode resumed = curl_easy_pause(easy, CURLPAUSE_CONT);
            if (resumed != CURLE_OK) {
                Fail(resumed);
            }
        }
        for (;;) {
            int running = 0;
            CURLMcode code = curl_multi_perform(multi, &running);
            if (code != CURLM_OK) {
                throw CInternetException(0, curl_multi_strerror(code));
            }
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
                if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                    finished = true;
                    result = message->data.result;
                }
            }
            if (finished || ready()) {
                return;
            }
            if (stop != nullptr && stop->load()) {
                Stopped();
            }
            CheckIdle();
            code = curl_multi_poll(multi, nullptr, 0, kIdlePollMs, nullptr);
            if (code != CURLM_OK) {
                throw CInternetException(0, curl_multi_strerror(code));
            }
        }
    }
};

CHttpFile::CHttpFile(std::unique_ptr<CHttpTransfer> transfer) : m_transfer(std::move(transfer)) {
    CURL* easy = m_transfer->easy;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    m_status = static_cast<DWORD>(status);
    std::string encoding;
    const bool encoded =
        QueryInfo(HTTP_QUERY_CONTENT_ENCODING, encoding) && !EqualsNoCase(encoding, "identity");
    curl_off_t length = -1;
    if (!encoded &&
        curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK) {
        m_contentLength = length;
    }
    curl_off_t retryAfter = 0;
    if (ResponseHeader(easy, "Retry-After") &&
        curl_easy_getinfo(easy, CURLINFO_RETRY_AFTER, &retryAfter) == CURLE_OK) {
        m_retryAfter = std::max<curl_off_t>(retryAfter, 0);
    }
}

CHttpFile::~CHttpFile() = default;

UINT CHttpFile::ReadInPlace(const char*& data, UINT chunk, UINT most) {
    if (!m_transfer) {
        throw CInternetException(0, "read from a closed file");
    }
    CHttpTransfer& transfer = *m_transfer;
    chunk = std::max(chunk, 1u);
    most = std::max(most, chunk);
    if (transfer.Staged() < chunk && !transfer.finished) {
        transfer.Drive([&transfer, chunk] { return transfer.Staged() >= chunk; });
    }
    std::size_t take = transfer.Staged();
    if (take >= chunk) {
        take = std::min<std::size_t>(take, most) / chunk * chunk;
    } else if (transfer.result != CURLE_OK) {
        transfer.Fail(transfer.result);  // a piece of a chunk is no end of the body
    }
    data = transfer.staging.get() + transfer.readPos;
    transfer.readPos += take;
    return static_cast<UINT>(take);
}

void CHttpFile::Close() {
    m_transfer.reset();
}

BOOL CHttpFile::QueryInfoStatusCode(DWORD& status) const {
    status = m_status;
    return m_status != 0 ? TRUE : FALSE;
}

BOOL CHttpFile::QueryInfo(DWORD infoLevel, std::string& value) const {
    value.clear();
    if (!m_transfer) {
        return FALSE;
    }
    const char* name = nullptr;
    switch (infoLevel) {
        case HTTP_QUERY_STATUS_TEXT:
            value = m_transfer->reason;
            return value.empty() ? FALSE : TRUE;
        case HTTP_QUERY_CONTENT_ENCODING:
            name = "Content-Encoding";
            break;
        case HTTP_QUERY_LAST_MODIFIED:
            name = "Last-Modified";
            break;
        case HTTP_QUERY_ETAG:
            name = "ETag";
            break;
        case HTTP_QUERY_CONTENT_RANGE:
            name = "Content-Range";
            break;
        default:
            return FALSE;
    }
    std::optional<std::string> header = ResponseHeader(m_transfer->easy, name);
    if (!header || header->empty()) {
        return FALSE;
    }
    value = std::move(*header);
    return TRUE;
}

CInternetSession::CInternetSession(const char* agent, DWORD, DWORD accessType, const char*,
                                   const char*, DWORD)
    : m_agent(agent != nullptr ? agent : AfxGetAppName()),
      m_accessType(accessType),
      m_connectTimeoutMs(g_connectTimeoutMs.load()),
      m_receiveTimeoutMs(g_receiveTimeoutMs.load()) {}

CInternetSession::~CInternetSession() = default;

BOOL CInternetSession::SetOption(DWORD option, DWORD value) {
    switch (option) {
        case INTERNET_OPTION_CONNECT_TIMEOUT:
            m_connectTimeoutMs = value;
            return TRUE;
        case INTERNET_OPTION_RECEIVE_TIMEOUT:
            m_receiveTimeoutMs = value;
            return TRUE;
        default:
            return FALSE;
    }
}

std::unique_ptr<CHttpFile> CInternetSession::OpenURL(const char* url, DWORD, DWORD flags,
                                                     const char* headers, DWORD headersLength) {
    if (m_stop != nullptr && m_stop->load()) {
        CHttpTransfer::Stopped();
    }
    if (CURLcode init = GlobalInit(); init != CURLE_OK) {
        throw CInternetException(static_cast<DWORD>(init), curl_easy_strerror(init));
    }
    auto transfer = std::make_unique<CHttpTransfer>();
    transfer->easy = curl_easy_init();
    transfer->multi = curl_multi_init();
    if (transfer->easy == nullptr || transfer->multi == nullptr) {
        throw CInternetException(0, "cannot start a transfer");
    }
    {
        std::lock_guard guard(Live().lock);
        Live().multis.insert(transfer->multi);
    }
    CURL* easy = transfer->easy;
    auto addHeader = [&transfer](const std::string& header) {
        curl_slist* list = curl_slist_append(transfer->headers, header.c_str());
        if (list == nullptr) {
            throw CInternetException(0, "out of memory");
        }
        transfer->headers = list;
    };
    if (flags & INTERNET_FLAG_RELOAD) {
        addHeader("Cache-Control: no-cache");
        addHeader("Pragma: no-cache");
    }
    bool ranged = false;
    if (headers != nullptr) {
        std::string_view extra(headers, headersLength == static_cast<DWORD>(-1)
                                            ? std::strlen(headers)
                                            : headersLength);
        while (!extra.empty()) {
            const std::size_t end = extra.find('\n');
            const std::string_view line = TrimSpace(extra.substr(0, end));
            if (!line.empty()) {
                addHeader(std::string(line));
                ranged = ranged || StartsWithNoCase(line, "range:");
            }
            extra.remove_prefix(end == std::string_view::npos ? extra.size() : end + 1);
        }
    }
    const long lowSpeedSeconds = static_cast<long>((m_receiveTimeoutMs + 999) / 1000);
    CURLcode set = CURLE_OK;
    auto option = [&set](CURLcode result) {
        if (set == CURLE_OK) {
            set = result;
        }
    };
    option(curl_easy_setopt(easy, CURLOPT_URL, url != nullptr ? url : ""));
    option(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https"));
    option(curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
    option(curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L));
    option(curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects));
    option(curl_easy_setopt(easy, CURLOPT_USERAGENT, m_agent.c_str()));
    option(curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers));
    // Every encoding curl can decode is welcome, and decoded; a byte range counts
    // bytes of the unencoded resource, so it asks for that one.
    option(curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, ranged ? "identity" : ""));
    option(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L));
    option(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L));
    option(curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
    option(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
    option(
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_connectTimeoutMs)));
    option(curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L));
    option(
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, lowSpeedSeconds > 0 ? lowSpeedSeconds : 1L));
    option(curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferSize));
    option(curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error));
    option(curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CHttpTransfer::OnHeader));
    option(curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get()));
    option(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CHttpTransfer::OnBody));
    option(curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get()));
    if (m_accessType == INTERNET_OPEN_TYPE_DIRECT) {
        option(curl_easy_setopt(easy, CURLOPT_PROXY, ""));
    }
    if (set != CURLE_OK) {
        transfer->Fail(set);
    }
    if (CURLMcode added = curl_multi_add_handle(transfer->multi, easy); added != CURLM_OK) {
        throw CInternetException(0, curl_multi_strerror(added));
    }

    CHttpTransfer& running = *transfer;
    running.stop = m_stop;
    running.idleLimit = std::chrono::milliseconds(m_receiveTimeoutMs);
    running.Drive([&running] { return running.headersDone; });
    if (!running.headersDone) {
        running.Fail(running.result != CURLE_OK ? running.result : CURLE_GOT_NOTHING);
    }
    if (LengthsConflict(easy)) {
        throw CInternetException(0, "conflicting Content-Length headers", InternetError::BadAnswer);
    }
    return std::unique_ptr<CHttpFile>(new CHttpFile(std::move(transfer)));
}

void CInternetSession::Close() {}

void WakeInternetTransfers() {
    std::lock_guard guard(Live().lock);
    for (CURLM* multi : Live().multis) {
        curl_multi_wakeup(multi);  // safe from any thread
    }
}

void SetInternetTimeoutsForTesting(DWORD connectTimeoutMs, DWORD receiveTimeoutMs) {
    g_connectTimeoutMs.store(connectTimeoutMs);
    g_receiveTimeoutMs.store(receiveTimeoutMs);
}
