// What a failed transfer's curl result means, in the layer's words, and the reason phrases that
// an HTTP/2 status line no longer carries.
#pragma once

#include <curl/curl.h>

#include <string>
#include <string_view>

#include "system/inet.h"

// What is known of a transfer beyond curl's code.
struct FailureContext {
    std::string curlDetail;         // curl's error buffer, or its text for the code
    bool viaProxy = false;          // the connection that failed was the one to a proxy
    std::string refusedRedirect;    // the scheme of a redirect that was not followed, or empty
    bool headersPastLimit = false;  // the answer's headers grew past what curl takes
};

// The port in curl's "Failed to connect to HOST port N ...", or 0.
long PortCurlTried(std::string_view detail);

// The exception a failed transfer throws: its kind and a line that says what happened.
CInternetException DescribeFailure(CURLcode code, const FailureContext& context);

// "Not Found" for 404; empty for a status without a registered phrase.
std::string StandardReasonPhrase(long status);
// The reason phrase of "HTTP/1.1 503 Service Unavailable"; the standard one for a status line
// that has none, as HTTP/2's ("HTTP/2 404").
std::string ReasonPhraseOfStatusLine(std::string_view line);

// The scheme of an absolute URL, lower-cased; empty for a relative one.
std::string SchemeOfUrl(std::string_view url);
