// HTTP fetching: a session and the file that opening a URL gives.
//
// Only http and https are opened, redirects included (at most 10). Opening returns once the headers
// of the final response are in; the body is then pulled with ReadInPlace. Encoded bodies are
// decoded, so the body read is always the resource itself. Every failure throws CInternetException.
// A session given a stop flag ends any wait of its files (connecting, waiting for the headers, a
// stalled body) as soon as the flag is set and WakeInternetTransfers is called.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "system/exception.h"
#include "system/types.h"

constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;  // proxies from http_proxy, https_proxy, no_proxy
constexpr DWORD INTERNET_OPEN_TYPE_DIRECT = 1;     // no proxy

constexpr DWORD INTERNET_FLAG_TRANSFER_ASCII = 0x00000001;
constexpr DWORD INTERNET_FLAG_TRANSFER_BINARY = 0x00000002;
constexpr DWORD INTERNET_FLAG_RELOAD =
    0x80000000;  // never a cached copy: sends the no-cache headers

// Time-outs in milliseconds. The receive time-out is how long a connected transfer may go without
// a byte, or move less than one byte per second (counted in whole seconds, at least one).
constexpr DWORD INTERNET_OPTION_CONNECT_TIMEOUT = 2;
constexpr DWORD INTERNET_OPTION_RECEIVE_TIMEOUT = 6;

constexpr DWORD HTTP_STATUS_OK = 200;

// Response headers QueryInfo gives, as the final response sent them.
constexpr DWORD HTTP_QUERY_STATUS_TEXT = 1;  // the reason phrase of the status line
constexpr DWORD HTTP_QUERY_CONTENT_ENCODING = 2;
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
};

class CInternetException : public CException {
  public:
    CInternetException(DWORD error, std::string what, InternetError kind = InternetError::Other)
        : CException(std::move(what)), m_dwError(error), m_kind(kind) {}
    DWORD m_dwError;  // the curl code, 0 when the failure is not curl's
    InternetError m_kind;
};

struct CHttpTransfer;

// The body of one response. Read blocks until `count` bytes are in or the body has ended.
class CHttpFile {
  public:
    ~CHttpFile();
    CHttpFile(const CHttpFile&) = delete;
    CHttpFile& operator=(const CHttpFile&) = delete;

    // The body without a copy: points `data` at the next bytes inside the file's own buffer, which
    // stay valid until the next call on this file. Waits for at least `chunk` bytes and gives as
    // many whole chunks as are in, at most `most` bytes; at the end of the body the rest, which may
    // be shorter; 0 once it has ended. A body cut short of its Content-Length, a stalled or broken
    // connection, or a stop throws; the bytes of an unfinished chunk are then lost.
    UINT ReadInPlace(const char*& data, UINT chunk, UINT most);
    void Close();

    BOOL QueryInfoStatusCode(DWORD& status) const;
    // One of the HTTP_QUERY_* headers; FALSE (and `value` empty) when the response had none.
    BOOL QueryInfo(DWORD infoLevel, std::string& value) const;
    // The length of the body Read gives, or -1 when it is not known beforehand: none announced,
    // or an encoded body, whose announced length is that of its encoding.
    std::int64_t GetContentLength() const { return m_contentLength; }
    // The seconds Retry-After asks to wait (a date is counted from now), or -1 without one.
    std::int64_t GetRetryAfterSeconds() const { return m_retryAfter; }

  private:
    friend class CInternetSession;
    explicit CHttpFile(std::unique_ptr<CHttpTransfer> transfer);

    std::unique_ptr<CHttpTransfer> m_transfer;
    DWORD m_status = 0;
    std::int64_t m_contentLength = -1;
    std::int64_t m_retryAfter = -1;
};

class CInternetSession {
  public:
    // Without an agent the session names itself after the application. Only the preconfigured and
    // the direct access types are known; proxy name and bypass list are not used.
    explicit CInternetSession(const char* agent = nullptr, DWORD context = 1,
                              DWORD accessType = INTERNET_OPEN_TYPE_PRECONFIG,
                              const char* proxyName = nullptr, const char* proxyBypass = nullptr,
                              DWORD flags = 0);
    ~CInternetSession();
    CInternetSession(const CInternetSession&) = delete;
    CInternetSession& operator=(const CInternetSession&) = delete;

    BOOL SetOption(DWORD option, DWORD value);
    // Once `stop` is set, opening and reading through this session throw InternetError::Stopped
    // instead of waiting on; whoever sets it calls WakeInternetTransfers, so that a wait for the
    // network ends at once. The flag must outlive the session's files.
    void SetStopFlag(const std::atomic<bool>* stop) { m_stop = stop; }
    // The most body bytes (decoded ones, for an encoded body) a file opened from now on may give;
    // -1 for no limit. One that brings more ends with InternetError::TooLarge once it passes the
    // limit. An encoded body with a limit is never paused for a slow reader, since curl would
    // keep on decoding into memory of its own while paused; it is held to the limit instead.
    void SetBodyLimit(std::int64_t bytes) { m_bodyLimit = bytes; }

    // A GET of the URL; the caller owns the file. `headers` are further request lines ("Name:
    // value", separated by CR LF), `headersLength` their length or -1 up to the NUL. A request for
    // a byte range asks for the unencoded resource. Throws CInternetException when the URL cannot
    // be opened: a malformed URL or scheme, no connection, an unresolvable host, too many
    // redirects, conflicting Content-Length headers.
    std::unique_ptr<CHttpFile> OpenURL(const char* url, DWORD context = 1,
                                       DWORD flags = INTERNET_FLAG_TRANSFER_ASCII,
                                       const char* headers = nullptr,
                                       DWORD headersLength = static_cast<DWORD>(-1));
    void Close();

  private:
    std::string m_agent;
    DWORD m_accessType;
    DWORD m_connectTimeoutMs;
    DWORD m_receiveTimeoutMs;
    const std::atomic<bool>* m_stop = nullptr;
    std::int64_t m_bodyLimit = -1;
};

// Wakes every transfer that is waiting for the network, from any thread: one whose stop flag is
// set then ends at once.
void WakeInternetTransfers();

// Shortens the time-outs every session starts with, for tests of stalled servers.
void SetInternetTimeoutsForTesting(DWORD connectTimeoutMs, DWORD receiveTimeoutMs);
