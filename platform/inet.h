// HTTP fetching: a session and the file that opening a URL gives.
//
// Only http and https are opened, redirects included (at most 10). Opening returns once the headers
// of the final response are in; the body is then pulled with Read. Every failure throws
// CInternetException.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/exception.h"
#include "platform/types.h"

constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;  // proxies from http_proxy, https_proxy, no_proxy
constexpr DWORD INTERNET_OPEN_TYPE_DIRECT = 1;     // no proxy

constexpr DWORD INTERNET_FLAG_TRANSFER_ASCII = 0x00000001;
constexpr DWORD INTERNET_FLAG_TRANSFER_BINARY = 0x00000002;
constexpr DWORD INTERNET_FLAG_RELOAD =
    0x80000000;  // never a cached copy: sends the no-cache headers

// Time-outs in milliseconds. The receive time-out is how long the transfer may move less than one
// byte per second (counted in whole seconds, at least one).
constexpr DWORD INTERNET_OPTION_CONNECT_TIMEOUT = 2;
constexpr DWORD INTERNET_OPTION_RECEIVE_TIMEOUT = 6;

constexpr DWORD HTTP_STATUS_OK = 200;

class CInternetException : public CException {
  public:
    CInternetException(DWORD error, std::string what)
        : CException(std::move(what)), m_dwError(error) {}
    DWORD m_dwError;  // the curl code, 0 when the failure is not curl's
};

struct CHttpTransfer;

// The body of one response. Read blocks until `count` bytes are in or the body has ended.
class CHttpFile {
  public:
    ~CHttpFile();
    CHttpFile(const CHttpFile&) = delete;
    CHttpFile& operator=(const CHttpFile&) = delete;

    // Up to `count` bytes, fewer only at the end of the body; 0 once it has ended. A body cut short
    // of its Content-Length, a stalled or broken connection throws.
    UINT Read(void* buffer, UINT count);
    void Close();

    BOOL QueryInfoStatusCode(DWORD& status) const;
    // The announced Content-Length, or -1 when the response gave none.
    std::int64_t GetContentLength() const { return m_contentLength; }

  private:
    friend class CInternetSession;
    explicit CHttpFile(std::unique_ptr<CHttpTransfer> transfer);

    std::unique_ptr<CHttpTransfer> m_transfer;
    DWORD m_status = 0;
    std::int64_t m_contentLength = -1;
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

    // A GET of the URL; the caller owns the file. Throws CInternetException when the URL cannot be
    // opened: a malformed URL or scheme, no connection, an unresolvable host, too many redirects.
    std::unique_ptr<CHttpFile> OpenURL(const char* url, DWORD context = 1,
                                       DWORD flags = INTERNET_FLAG_TRANSFER_ASCII);
    void Close();

  private:
    std::string m_agent;
    DWORD m_accessType;
    DWORD m_connectTimeoutMs;
    DWORD m_receiveTimeoutMs;
};

// Shortens the time-outs every session starts with, for tests of stalled servers.
void SetInternetTimeoutsForTesting(DWORD connectTimeoutMs, DWORD receiveTimeoutMs);
