// HTTP fetching: a session and the file that opening a URL gives.
//
// Only http and https are opened, redirects included (at most 10); a transfer that starts on https
// is redirected to https only. Opening returns once the headers of the final response are in; the
// body is then handed out with ReadBody. Encoded bodies are decoded, so the body read is the
// resource itself, unless the session is told to keep the bytes as the server stores them.
// Requests go through the proxy the proxy variables name, or where none is set, the one the
// desktop's settings name for the URL. Every failure throws CInternetException. A session given a
// stop flag ends any wait of its files (connecting, waiting for the headers, a stalled body) as
// soon as the flag is set and WakeInternetTransfers is called. The transfers of a run share their
// connections, so one host's files come over one connection while the server keeps it open.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "system/exception.h"
#include "system/types.h"

constexpr DWORD INTERNET_FLAG_TRANSFER_ASCII = 0x00000001;
constexpr DWORD INTERNET_FLAG_TRANSFER_BINARY = 0x00000002;
constexpr DWORD INTERNET_FLAG_RELOAD =
    0x80000000;  // never a cached copy: sends the no-cache headers

// Response headers QueryInfo gives, as the final response sent them.
constexpr DWORD HTTP_QUERY_STATUS_TEXT = 1;  // the reason phrase of the status line
constexpr DWORD HTTP_QUERY_LAST_MODIFIED = 3;
constexpr DWORD HTTP_QUERY_ETAG = 4;
constexpr DWORD HTTP_QUERY_CONTENT_RANGE = 5;

// What kind of failure ended an open or a read, so a caller can tell a passing trouble from an
// answer that will not change.
enum class InternetError {
    Other,            // a bad URL or scheme, an unresolvable host, TLS, redirects, ...
    CannotConnect,    // the connection was refused
    TimedOut,         // no connection, or no data, within the time-out
    ConnectionReset,  // the connection broke while sending or receiving
    EmptyReply,       // the server closed without a byte of an answer
    BodyCutShort,     // the body ended before its announced length
    BadAnswer,        // no resource can be read from it: conflicting lengths, an unknown encoding
    TooLarge,         // the body passed the session's body limit
    Stopped,          // the session's stop flag was set
    // Passing troubles of the network, which another attempt later may not meet.
    NameNotResolved,    // the host's name does not resolve (often: no network at all)
    ProxyUnreachable,   // the proxy refused or could not be reached
    TlsHandshakeBroke,  // the TLS handshake broke off (not a certificate that fails)
    StreamReset,        // an HTTP/2 stream was reset
    Stalled,            // the body brought no byte, or too few, for too long
    // Answers that can never succeed.
    CertificateRejected,  // the server's certificate does not verify
    RedirectRefused,      // a redirect to a scheme the transfer may not take
    HeadersTooLarge,      // the answer's headers are past what can be read
};

class CInternetException : public CException {
  public:
    CInternetException(DWORD error, std::string what, InternetError kind = InternetError::Other)
        : CException(std::move(what)), m_dwError(error), m_kind(kind) {}
    DWORD m_dwError;  // the curl code, 0 when the failure is not curl's
    InternetError m_kind;
};

// The rest of a resource, from byte `first` on. With a validator (the ETag or Last-Modified the
// bytes in hand came with) only while the resource is still that version: else it comes whole.
// A range counts bytes of the resource itself, so it is asked for unencoded.
struct ByteRange {
    std::uint64_t first = 0;
    std::string validator;
};

struct CHttpTransfer;

// What a session may be told beyond its defaults: shorter waits and another trust store, handed
// in by tests and benchmarks; the program runs with the defaults.
struct InternetOptions {
    DWORD connectTimeoutMs = 30 * 1000;
    // Once connected, an answer that brings no byte for this long has timed out, and a body that
    // brings none has stalled.
    DWORD receiveTimeoutMs = 30 * 1000;
    // A body that brings fewer bytes a second than this over `stallWindowMs` has stalled too.
    DWORD stallBytesPerSecond = 512;
    DWORD stallWindowMs = 60 * 1000;
    // Certificates trusted instead of any other; empty for those CURL_CA_BUNDLE, SSL_CERT_FILE
    // and SSL_CERT_DIR name, else the system's.
    std::string caFile;
};

// The answer to one request.
class CHttpFile {
  public:
    ~CHttpFile();
    CHttpFile(const CHttpFile&) = delete;
    CHttpFile& operator=(const CHttpFile&) = delete;

    // Takes the body's bytes as they arrive, straight from the network's buffer: valid only
    // during the call. Returns false to stop reading. Once the network has nothing more in hand
    // after the sink's latest bytes, the sink is called once with a count of 0, so that it can
    // write out what it has gathered.
    using Sink = std::function<bool(const char* data, UINT count)>;
    // Hands the whole body to `sink` in whole multiples of `chunk` bytes, at most `most` at once,
    // and what is left at the end, which may be shorter. Returns true once the body has ended,
    // false when `sink` stopped it (the transfer is then abandoned). A body cut short of its
    // Content-Length, a stalled or broken connection, or a stop throws CInternetException, and
    // whatever `sink` throws comes out here; the bytes of an unfinished chunk are then lost.
    bool ReadBody(UINT chunk, UINT most, const Sink& sink);
    // Ends the transfer. The unread body of an answer that is not a success (up to 64 KiB) is
    // read and dropped first, so that its connection serves the next request.
    void Close();

    BOOL QueryInfoStatusCode(DWORD& status) const;
    // One of the HTTP_QUERY_* headers; FALSE (and `value` empty) when the response had none.
    BOOL QueryInfo(DWORD infoLevel, std::string& value) const;
    // Whether the body came in a content encoding that ReadBody has decoded.
    bool IsEncoded() const { return m_encoded; }
    // The length of the body ReadBody gives, or -1 when it is not known beforehand: none
    // announced, or a decoded body, whose announced length is that of its encoding.
    std::int64_t GetContentLength() const { return m_contentLength; }
    // The seconds Retry-After asks to wait (a date is counted from now), or -1 without one.
    std::int64_t GetRetryAfterSeconds() const { return m_retryAfter; }
    // The URL the answer finally came from, after redirects, without any user name or password.
    std::string GetEffectiveUrl() const;

  private:
    friend class CInternetSession;
    explicit CHttpFile(std::unique_ptr<CHttpTransfer> transfer);

    std::unique_ptr<CHttpTransfer> m_transfer;
    DWORD m_status = 0;
    bool m_encoded = false;
    std::int64_t m_contentLength = -1;
    std::int64_t m_retryAfter = -1;
};

class CInternetSession {
  public:
    // Without an agent the session names itself after the application.
    explicit CInternetSession(const char* agent = nullptr);
    ~CInternetSession();
    CInternetSession(const CInternetSession&) = delete;
    CInternetSession& operator=(const CInternetSession&) = delete;

    // Once `stop` is set, opening and reading through this session throw InternetError::Stopped
    // instead of waiting on; whoever sets it calls WakeInternetTransfers, so that a wait for the
    // network ends at once. The flag must outlive the session's files.
    void SetStopFlag(const std::atomic<bool>* stop) { m_stop = stop; }
    // The most body bytes (decoded ones, for an encoded body) a file opened from now on may give;
    // -1 for no limit. One that brings more ends with InternetError::TooLarge once it passes the
    // limit. With a limit, body bytes that come with the headers are held here up to it rather
    // than left paused in curl, which would go on decoding into memory of its own.
    void SetBodyLimit(std::int64_t bytes) { m_bodyLimit = bytes; }
    // For the files opened from now on.
    void SetOptions(const InternetOptions& options);
    // Off: the files opened from now on ask for no encoding and give the body as the server sent
    // it, whatever its Content-Encoding says (an installer stored as published). On by default.
    void SetDecodeBodies(bool decode) { m_decode = decode; }

    // A GET of the URL, or of the given range of it; the caller owns the file. Throws
    // CInternetException when the URL cannot be opened: a malformed URL or scheme, no connection,
    // an unresolvable host, too many redirects, conflicting Content-Length headers.
    std::unique_ptr<CHttpFile> OpenURL(const char* url, DWORD context = 1,
                                       DWORD flags = INTERNET_FLAG_TRANSFER_ASCII,
                                       const ByteRange* range = nullptr);

  private:
    void SetRequest(CHttpTransfer& transfer, const char* range) const;
    void SetConnection(CHttpTransfer& transfer) const;

    std::string m_agent;
    InternetOptions m_options;
    const std::atomic<bool>* m_stop = nullptr;
    std::int64_t m_bodyLimit = -1;
    bool m_decode = true;
};

// The URL without the "user:password@" of its authority, for anything that is stored or shown.
std::string WithoutUserInfo(std::string_view url);

// Wakes every transfer that is waiting for the network, from any thread: one whose stop flag is
// set then ends at once.
void WakeInternetTransfers();

// Closes the connections kept for the next transfer (those of a transfer still running stay), so
// that a server sees them end now rather than when they have been idle too long.
void CloseIdleInternetConnections();
