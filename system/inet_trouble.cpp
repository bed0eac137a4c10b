/*
 * Turns a failed transfer's curl code, and what else is known of it, into one exception with a
 * kind and a readable line, and reads ports, schemes and reason phrases out of text.
 * DescribeFailure tries the special cases in the context first, then maps the code with KindOf and
 * sets Lead's words before curl's own. CHttpTransfer::Fail fills that context with the help of
 * PortCurlTried and SchemeOfUrl, while OnHeader passes each status line to
 * ReasonPhraseOfStatusLine. Nothing here keeps state between calls, and text that does not parse
 * gives 0 or an empty string.
 */
#include "system/inet_trouble.h"

#include <string_view>
#include <utility>

#include "system/text.h"

namespace {

// Several curl codes fold into one kind; the exception still carries the curl code, which tells
// them apart. A code not listed becomes Other.
InternetError KindOf(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_CONNECT:
            return InternetError::CannotConnect;
        case CURLE_OPERATION_TIMEDOUT:
            return InternetError::TimedOut;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_HTTP2:
            return InternetError::ConnectionReset;
        // This concerns a single stream, whereas CURLE_HTTP2 above is a fault of the connection's
        // framing.
        case CURLE_HTTP2_STREAM:
            return InternetError::StreamReset;
        case CURLE_GOT_NOTHING:
            return InternetError::EmptyReply;
        case CURLE_PARTIAL_FILE:
            return InternetError::BodyCutShort;
        case CURLE_BAD_CONTENT_ENCODING:
            return InternetError::BadAnswer;
        case CURLE_COULDNT_RESOLVE_HOST:
            return InternetError::NameNotResolved;
        // A proxy that refuses the connection does not come this way: curl reports it as
        // CURLE_COULDNT_CONNECT, and DescribeFailure changes the kind.
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_PROXY:
            return InternetError::ProxyUnreachable;
        case CURLE_SSL_CONNECT_ERROR:
            return InternetError::TlsHandshakeBroke;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
            return InternetError::CertificateRejected;
        default:
            return InternetError::Other;
    }
}

// The start of the line for each kind that curl's own words leave unclear.
const char* Lead(InternetError kind) {
    switch (kind) {
        case InternetError::NameNotResolved:
            return "the server's name does not resolve (no network?)";
        case InternetError::ProxyUnreachable:
            return "the proxy cannot be reached";
        case InternetError::TlsHandshakeBroke:
            return "the TLS handshake broke off";
        case InternetError::StreamReset:
            return "the server reset the HTTP/2 stream";
        case InternetError::CertificateRejected:
            return "the server's certificate is not trusted";
        default:
            // Null tells DescribeFailure to let curl's detail stand alone, as for CannotConnect or
            // TimedOut.
            return nullptr;
    }
}

}  // namespace

// Fail falls back on this when curl reports primary port 0. "Failed to connect to example.org port
// 8443 after 12 ms" gives 8443.
long PortCurlTried(std::string_view detail) {
    const std::size_t at = detail.find(" port ");
    if (!detail.starts_with("Failed to connect to ") || at == std::string_view::npos) {
        return 0;
    }
    // 6 is the length of " port ". When the digits run to the end of the text, find_first_not_of
    // gives npos and the next substr keeps them all.
    std::string_view digits = detail.substr(at + 6);
    digits = digits.substr(0, digits.find_first_not_of("0123456789"));
    return static_cast<long>(ParseDecimal(digits, 65535).value_or(0));
}

// The order of the checks matters: the two context cases come with codes that KindOf would only
// call Other, such as CURLE_OUT_OF_MEMORY or CURLE_UNSUPPORTED_PROTOCOL. The exception is
// returned, not thrown; Fail throws it.
CInternetException DescribeFailure(CURLcode code, const FailureContext& context) {
    const auto error = static_cast<DWORD>(code);
    const std::string& detail = context.curlDetail;
    if (context.headersPastLimit) {
        return CInternetException(error, "the answer's headers are too large to be read: " + detail,
                                  InternetError::HeadersTooLarge);
    }
    if (!context.refusedRedirect.empty()) {
        const std::string& scheme = context.refusedRedirect;
        const std::string what =
            scheme == "http" ? "from https to plain http" : "to a URL of the scheme " + scheme;
        return CInternetException(error, "the server redirected " + what + ", which is refused",
                                  InternetError::RedirectRefused);
    }
    InternetError kind = KindOf(code);
    // curl uses the same code whether the server or the proxy could not be connected to, so only
    // viaProxy tells them apart. The kind has to change before Lead is asked, or the line would
    // lack the words about the proxy.
    if (kind == InternetError::CannotConnect && context.viaProxy) {
        kind = InternetError::ProxyUnreachable;
    }
    const char* lead = Lead(kind);
    // An unresolved host, for example, reads "the server's name does not resolve (no network?):
    // Could not resolve host: example.org".
    return CInternetException(error, lead != nullptr ? std::string(lead) + ": " + detail : detail,
                              kind);
}

std::string StandardReasonPhrase(long status) {
    static constexpr std::pair<long, std::string_view> kPhrases[] = {
        {100, "Continue"},
        {101, "Switching Protocols"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non-Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {305, "Use Proxy"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Content Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Content"},
        {425, "Too Early"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {511, "Network Authentication Required"},
    };
    for (const auto& [code, phrase] : kPhrases) {
        if (code == status) {
            return std::string(phrase);
        }
    }
    // A status outside the table, such as 299, has no phrase.
    return {};
}

// The scheme of a Location, lower-cased, or empty for a relative one.
std::string SchemeOfUrl(std::string_view location) {
    const std::size_t end = location.find("://");
    if (end == std::string_view::npos ||
        location.substr(0, end).find_first_of("/?#") != std::string_view::npos) {
        return {};
    }
    std::string scheme(location.substr(0, end));
    for (char& c : scheme) {
        c = FoldCase(c);
    }
    return scheme;
}

// "HTTP/1.1 503 Service Unavailable": what follows the code. An HTTP/2 status line has none
// ("HTTP/2 404"), so it gets the standard one.
std::string ReasonPhraseOfStatusLine(std::string_view line) {
    const std::size_t code = line.find(' ');
    if (code == std::string_view::npos) {
        return {};
    }
    const std::size_t phrase = line.find(' ', code + 1);
    if (phrase != std::string_view::npos) {
        // A line may have a space after the code and nothing behind it; it then falls through to
        // the standard phrase too.
        if (std::string_view given = TrimSpace(line.substr(phrase + 1)); !given.empty()) {
            return std::string(given);
        }
    }
    // Without a second space phrase is npos, and the count is far larger than the line; substr
    // cuts it to what is left, so "HTTP/2 404" still yields "404".
    const std::optional<std::uint64_t> status =
        ParseDecimal(TrimSpace(line.substr(code + 1, phrase - code - 1)), 999);
    return status ? StandardReasonPhrase(static_cast<long>(*status)) : std::string();
}
