/*
 * Fetches a URL through libcurl's multi interface and lets the caller pull the body at its own
 * pace. Opening sets up a transfer, runs it until the final headers are in and hands it to a file
 * object. Reads empty a fixed staging buffer and run curl again when nothing is left in it. The
 * transfer advances only inside these calls, on the calling thread; curl's callbacks fill the
 * buffer and set the flags that the driving loop and the reader act on.
 */
#include "platform/inet.h"

#include <curl/curl.h>

#include <atomic>
#include <cstring>
#include <string_view>

#include "platform/files.h"

namespace {

// Sessions copy these defaults when constructed, so a later change does not reach a session that
// already exists. They are atomic because sessions may be made on several threads.
std::atomic<DWORD> g_connectTimeoutMs{30 * 1000};
std::atomic<DWORD> g_receiveTimeoutMs{60 * 1000};

// Room for several of curl's largest write callbacks, so it is paused only now and then.
constexpr std::size_t kStagingSize = 256 * 1024;
constexpr long kReceiveBufferSize = 64 * 1024;
constexpr long kMaxRedirects = 10;

// A failed result is kept too, so each later OpenURL fails with it instead of trying again.
CURLcode GlobalInit() {
    // Once per process, whichever thread comes first; never cleaned up, since a worker may still
    // be running while the process ends.
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    return result;
}

// Only the text is folded, and only its ASCII letters, so the prefix must be given in lower case:
// "Location: /a" matches "location:", but nothing would match "Location:".
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != prefix[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

// One GET on its own multi handle, driven by the thread that reads it.
struct CHttpTransfer {
    // The three curl pointers are owned here. Any of them may still be null when set-up stops half
    // way, and the destructor allows for that.
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_slist* headers = nullptr;
    std::unique_ptr<char[]> staging{new char[kStagingSize]};
    // Unread bytes lie from readPos up to writePos, and writePos does not pass kStagingSize.
    std::size_t readPos = 0;
    std::size_t writePos = 0;
    bool paused = false;
    bool headersDone = false;
    bool redirecting = false;  // the response being received has a Location curl will follow
    // Once this is set, result holds the outcome, but staged bytes may still be waiting to be
    // read.
    bool finished = false;
    CURLcode result = CURLE_OK;
    // curl keeps the address of this buffer and of the object itself, so a transfer must stay
    // where it was allocated; only the pointer to it is moved.
    char error[CURL_ERROR_SIZE] = {};

    // The easy handle leaves the multi handle before either is freed. The header list goes last,
    // because curl uses it without copying it.
    ~CHttpTransfer() {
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

    // curl does not fill the buffer for every failure, so the general text for the code stands in.
    // The exception holds its own copy of the message, which outlives the transfer.
    [[noreturn]] void Fail(CURLcode code) const {
        const char* detail = error[0] != '\0' ? error : curl_easy_strerror(code);
        throw CInternetException(static_cast<DWORD>(code), detail);
    }

    // Follows a chain of responses one header line at a time. For a 302 with a Location, its blank
    // line is ignored; the next status line clears redirecting, and the blank line after a 200
    // sets headersDone. A 304 without a Location counts as the answer.
    static std::size_t OnHeader(char* data, std::size_t, std::size_t count, void* user) {
        auto* self = static_cast<CHttpTransfer*>(user);
        std::string_view line(data, count);
        if (StartsWithNoCase(line, "http/")) {
            self->redirecting = false;
        } else if (StartsWithNoCase(line, "location:")) {
            // The search starts at 9, just past "location:"; a value of nothing but blanks is no
            // redirect.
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
        // A chunk is taken whole or not at all, and room is counted from writePos even if earlier
        // bytes were read. With 250,000 bytes written 12,144 are left, so a chunk of 16,384 pauses
        // the transfer.
        if (count > kStagingSize - self->writePos) {
            // curl keeps the data and hands it over again once Read has emptied the staging.
            self->paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        std::memcpy(self->staging.get() + self->writePos, data, count);
        self->writePos += count;
        self->headersDone = true;
        return count;
    }

    // Runs curl until `ready` holds or the transfer has ended.
    template <typename Ready>
    void Drive(Ready ready) {
        // OnBody only appends, so space is reclaimed here, once everything staged has been read.
        // This must come before resuming, since curl may call OnBody from within curl_easy_pause.
        if (Staged() == 0) {
            readPos = writePos = 0;
        }
        if (paused) {
            // Cleared before the call, because OnBody may run inside it and set the flag again.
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
                    // A failed transfer is only recorded here. The callers throw, which lets Read
                    // hand out the bytes that arrived before the failure.
                    finished = true;
                    result = message->data.result;
                }
            }
            if (finished || ready()) {
                return;
            }
            // Waits at most a second for network activity, then performs again so that curl can
            // also apply its own time-outs.
            code = curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
            if (code != CURLM_OK) {
                throw CInternetException(0, curl_multi_strerror(code));
            }
        }
    }
};

// Needs a transfer whose headers are in. Status and length are copied, so both can still be asked
// for after Close.
CHttpFile::CHttpFile(std::unique_ptr<CHttpTransfer> transfer) : m_transfer(std::move(transfer)) {
    long status = 0;
    curl_easy_getinfo(m_transfer->easy, CURLINFO_RESPONSE_CODE, &status);
    m_status = static_cast<DWORD>(status);
    curl_off_t length = -1;
    if (curl_easy_getinfo(m_transfer->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) ==
        CURLE_OK) {
        m_contentLength = length;
    }
}

// Defined where CHttpTransfer is complete, as deleting it through the unique_ptr requires.
CHttpFile::~CHttpFile() = default;

// Alternates between copying staged bytes and driving curl until the buffer is full or the
// transfer has ended. A failure throws even when part of the buffer is already filled, so no count
// is returned for those bytes.
UINT CHttpFile::Read(void* buffer, UINT count) {
    if (!m_transfer) {
        throw CInternetException(0, "read from a closed file");
    }
    CHttpTransfer& transfer = *m_transfer;
    auto* out = static_cast<char*>(buffer);
    UINT done = 0;
    while (done < count) {
        if (std::size_t staged = transfer.Staged(); staged > 0) {
            std::size_t take = std::min<std::size_t>(staged, count - done);
            std::memcpy(out + done, transfer.staging.get() + transfer.readPos, take);
            transfer.readPos += take;
            done += static_cast<UINT>(take);
            continue;
        }
        if (transfer.finished) {
            // Reached only with the staging empty, so an error follows the last byte received.
            if (transfer.result != CURLE_OK) {
                transfer.Fail(transfer.result);
            }
            break;
        }
        transfer.Drive([&transfer] { return transfer.Staged() > 0; });
    }
    return done;
}

// Dropping the transfer also abandons a body that is not fully read; a later Read throws.
void CHttpFile::Close() {
    m_transfer.reset();
}

BOOL CHttpFile::QueryInfoStatusCode(DWORD& status) const {
    status = m_status;
    return m_status != 0 ? TRUE : FALSE;
}

CInternetSession::CInternetSession(const char* agent, DWORD, DWORD accessType, const char*,
                                   const char*, DWORD)
    : m_agent(agent != nullptr ? agent : AfxGetAppName()),
      m_accessType(accessType),
      m_connectTimeoutMs(g_connectTimeoutMs.load()),
      m_receiveTimeoutMs(g_receiveTimeoutMs.load()) {}

CInternetSession::~CInternetSession() = default;

// Applies to the next OpenURL; a file already open keeps the limits it was opened with.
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

std::unique_ptr<CHttpFile> CInternetSession::OpenURL(const char* url, DWORD, DWORD flags) {
    if (CURLcode init = GlobalInit(); init != CURLE_OK) {
        throw CInternetException(static_cast<DWORD>(init), curl_easy_strerror(init));
    }
    // Owned from the start, so each throw below releases the handles and headers made so far.
    auto transfer = std::make_unique<CHttpTransfer>();
    transfer->easy = curl_easy_init();
    transfer->multi = curl_multi_init();
    if (transfer->easy == nullptr || transfer->multi == nullptr) {
        throw CInternetException(0, "cannot start a transfer");
    }
    CURL* easy = transfer->easy;
    if (flags & INTERNET_FLAG_RELOAD) {
        for (const char* header : {"Cache-Control: no-cache", "Pragma: no-cache"}) {
            // On failure curl returns null and leaves the old list as it was, so transfer->headers
            // is replaced only on success and the old list still gets freed.
            curl_slist* list = curl_slist_append(transfer->headers, header);
            if (list == nullptr) {
                throw CInternetException(0, "out of memory");
            }
            transfer->headers = list;
        }
    }
    // Rounds up to whole seconds: 1500 ms gives 2. A time-out of 0 gives 0, which is raised to 1
    // where the option is set, because curl reads 0 as no limit.
    const long lowSpeedSeconds = static_cast<long>((m_receiveTimeoutMs + 999) / 1000);
    CURLcode set = CURLE_OK;
    // Keeps the first failure; the later options are still set but cannot overwrite it.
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
    option(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L));
    option(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L));
    // Otherwise a proxy's 200 reply to CONNECT would reach OnHeader and pass for the final
    // response.
    option(curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
    // Keeps curl from using signals for time-outs, which is unsuitable when transfers run on
    // several threads.
    option(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
    option(
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_connectTimeoutMs)));
    // With the time below, this ends a stalled transfer, while a slow one that keeps moving has no
    // overall limit.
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
        // An empty string, unlike an unset option, makes curl ignore the proxy environment
        // variables.
        option(curl_easy_setopt(easy, CURLOPT_PROXY, ""));
    }
    if (set != CURLE_OK) {
        transfer->Fail(set);
    }
    if (CURLMcode added = curl_multi_add_handle(transfer->multi, easy); added != CURLM_OK) {
        throw CInternetException(0, curl_multi_strerror(added));
    }

    CHttpTransfer& running = *transfer;
    running.Drive([&running] { return running.headersDone; });
    // The transfer ended before any final headers. If curl calls that a success, it is reported as
    // an empty reply. A failure after the headers still opens the file and comes out of Read.
    if (!running.headersDone) {
        running.Fail(running.result != CURLE_OK ? running.result : CURLE_GOT_NOTHING);
    }
    // The constructor is private and open to this class as a friend, which make_unique is not.
    return std::unique_ptr<CHttpFile>(new CHttpFile(std::move(transfer)));
}

// The session holds no connection; each file owns its transfer and can outlive the session.
void CInternetSession::Close() {}

void SetInternetTimeoutsForTesting(DWORD connectTimeoutMs, DWORD receiveTimeoutMs) {
    g_connectTimeoutMs.store(connectTimeoutMs);
    g_receiveTimeoutMs.store(receiveTimeoutMs);
}
