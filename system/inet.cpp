#include "system/inet.h"

#include <curl/curl.h>

#include <algorithm>
#include <limits>
#include <optional>

#include "system/inet_route.h"
#include "system/inet_share.h"
#include "system/inet_transfer.h"
#include "system/module.h"
#include "system/text.h"

namespace {

// A large receive buffer means few reads from the socket and few, large writes of the body (1 MiB
// measured faster still, but costs more memory than a transfer may take).
constexpr long kReceiveBufferSize = 512 * 1024;
constexpr long kMaxRedirects = 10;

// One header of the final response, or nothing.
std::optional<std::string> ResponseHeader(CURL* easy, const char* name) {
    // Request -1 means the last one of a redirect chain, so headers of the redirecting answers are
    // not seen. Index 0 takes the first header of that name.
    curl_header* header = nullptr;
    if (curl_easy_header(easy, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK) {
        return std::nullopt;
    }
    return std::string(header->value);
}

// Two Content-Length headers, or one listing two values, that disagree (or do not parse) leave
// the body's end unknown: curl would go by the last one and cut the body short silently.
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
            // At most what curl's own length type holds.
            const std::optional<std::uint64_t> value =
                ParseDecimal(TrimSpace(values.substr(0, comma)),
                             static_cast<std::uint64_t>(std::numeric_limits<curl_off_t>::max()));
            if (!value || (seen && *seen != *value)) {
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

// Sets curl options one after another; the first that fails fails the transfer.
class CurlOptions {
  public:
    explicit CurlOptions(const CHttpTransfer& transfer) : m_transfer(transfer) {}
    void operator()(CURLcode result) {
        if (m_failed == CURLE_OK) {
            m_failed = result;
        }
    }
    // Throws for the first option that failed.
    void Check() const {
        if (m_failed != CURLE_OK) {
            m_transfer.Fail(m_failed);
        }
    }

  private:
    const CHttpTransfer& m_transfer;
    CURLcode m_failed = CURLE_OK;
};

// A header line built from a value must stay one line.
bool FitsOneLine(const std::string& value) {
    // The explicit length 3 keeps the NUL in the search set; as a plain C string the set would end
    // before it.
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

}  // namespace

CHttpFile::CHttpFile(std::unique_ptr<CHttpTransfer> transfer) : m_transfer(std::move(transfer)) {
    CURL* easy = m_transfer->easy;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    m_status = static_cast<DWORD>(status);
    m_encoded = m_transfer->EncodedBody();
    curl_off_t length = -1;
    if (!m_encoded &&
        curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK) {
        m_contentLength = length;
    }
    curl_off_t retryAfter = 0;
    if (ResponseHeader(easy, "Retry-After") &&
        curl_easy_getinfo(easy, CURLINFO_RETRY_AFTER, &retryAfter) == CURLE_OK) {
        m_retryAfter = std::max<curl_off_t>(retryAfter, 0);
    }
}

CHttpFile::~CHttpFile() {
    Close();
}

bool CHttpFile::ReadBody(UINT chunk, UINT most, const Sink& sink) {
    if (!m_transfer) {
        throw CInternetException(0, "read from a closed file");
    }
    return m_transfer->ReadBody(chunk, most, sink);
}

void CHttpFile::Close() {
    if (m_transfer && (m_status < 200 || m_status > 299)) {
        m_transfer->DropUnreadBody();
    }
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
            // The phrase was picked out of the status line by OnHeader. HTTP/2 sends none, which
            // gives FALSE here.
            value = m_transfer->reason;
            return value.empty() ? FALSE : TRUE;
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

std::string CHttpFile::GetEffectiveUrl() const {
    char* url = nullptr;
    if (!m_transfer ||
        curl_easy_getinfo(m_transfer->easy, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK ||
        url == nullptr) {
        return {};
    }
    return WithoutUserInfo(url);
}

CInternetSession::CInternetSession(const char* agent)
    : m_agent(agent != nullptr ? agent : AfxGetAppName()) {}

void CInternetSession::SetOptions(const InternetOptions& options) {
    m_options = options;
}

CInternetSession::~CInternetSession() = default;

std::unique_ptr<CHttpFile> CInternetSession::OpenURL(const char* url, DWORD, DWORD flags,
                                                     const ByteRange* range) {
    if (m_stop != nullptr && m_stop->load()) {
        CHttpTransfer::Stopped();
    }
    if (range != nullptr && !FitsOneLine(range->validator)) {
        throw CInternetException(0, "a validator that cannot be sent");
    }
    auto transfer = std::make_unique<CHttpTransfer>();
    transfer->Prepare();
    transfer->url = url != nullptr ? url : "";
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
    if (range != nullptr && !range->validator.empty()) {
        addHeader("If-Range: " + range->validator);
    }
    const std::string rangeText = range != nullptr ? std::to_string(range->first) + "-" : "";
    transfer->decoding = m_decode;
    transfer->desktopProxy = DesktopProxyFor(transfer->url);
    SetRequest(*transfer, range != nullptr ? rangeText.c_str() : nullptr);
    SetConnection(*transfer);

    transfer->stop = m_stop;
    transfer->bodyLimit = m_bodyLimit;
    transfer->pace.SetLimits(std::chrono::milliseconds(m_options.receiveTimeoutMs),
                             std::chrono::milliseconds(m_options.stallWindowMs),
                             m_options.stallBytesPerSecond);
    transfer->AwaitHeaders();
    if (LengthsConflict(transfer->easy)) {
        throw CInternetException(0, "conflicting Content-Length headers", InternetError::BadAnswer);
    }
    return std::unique_ptr<CHttpFile>(new CHttpFile(std::move(transfer)));
}

// What is asked for: the URL, where it may lead, the headers and the encodings taken.
void CInternetSession::SetRequest(CHttpTransfer& transfer, const char* range) const {
    CURL* easy = transfer.easy;
    const std::string& url = transfer.url;
    // Where a transfer starts on https, no redirect may take it back to plain http.
    const char* redirects = StartsWithNoCase(url, "https://") ? "https" : "http,https";
    // A byte range counts bytes of the unencoded resource, so it asks for that one; a body kept
    // as stored asks for none, since a server may label a .tar.gz as gzip-encoded.
    const char* encodings = !m_decode ? nullptr : range != nullptr ? "identity" : "";
    CurlOptions set(transfer);
    set(curl_easy_setopt(easy, CURLOPT_URL, url.c_str()));
    set(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https"));
    set(curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, redirects));
    set(curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L));
    set(curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects));
    set(curl_easy_setopt(easy, CURLOPT_USERAGENT, m_agent.c_str()));
    set(curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headers));
    if (range != nullptr) {
        set(curl_easy_setopt(easy, CURLOPT_RANGE, range));
    }
    set(curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, encodings));
    set(curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, m_decode ? 1L : 0L));
    set(curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.error));
    set(curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CHttpTransfer::OnHeader));
    set(curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer));
    set(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CHttpTransfer::OnBody));
    set(curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer));
    set.Check();
}

// How it goes: through which proxy, trusting whom, with which waits.
void CInternetSession::SetConnection(CHttpTransfer& transfer) const {
    CURL* easy = transfer.easy;
    CurlOptions set(transfer);
    if (transfer.desktopProxy) {
        set(curl_easy_setopt(easy, CURLOPT_PROXY, transfer.desktopProxy->c_str()));
    }
    set(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L));
    set(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L));
    if (!m_options.caFile.empty()) {
        set(curl_easy_setopt(easy, CURLOPT_CAINFO, m_options.caFile.c_str()));
        set(curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr));
    } else {
        // As the curl tool and OpenSSL programs take them; curl copies the strings.
        const TrustStore store = TrustStoreFromEnvironment();
        if (!store.file.empty()) {
            set(curl_easy_setopt(easy, CURLOPT_CAINFO, store.file.c_str()));
        }
        if (!store.folder.empty()) {
            set(curl_easy_setopt(easy, CURLOPT_CAPATH, store.folder.c_str()));
        }
    }
    set(curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
    set(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
    set(curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(m_options.connectTimeoutMs)));
    set(curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferSize));
    set.Check();
}

std::string WithoutUserInfo(std::string_view url) {
    const std::size_t scheme = url.find("://");
    const std::size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
    const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
    const std::size_t at = url.substr(start, end - start).rfind('@');
    if (at == std::string_view::npos) {
        return std::string(url);
    }
    return std::string(url.substr(0, start)) + std::string(url.substr(start + at + 1));
}

void CloseIdleInternetConnections() {
    CloseRunConnections();
}
