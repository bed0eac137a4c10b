// Scripts for a scripted server that keeps byte ranges, as most servers of files do, and small
// reads of the requests it got.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "tests/transfer/scripted_server.h"

struct Version {
    std::string body;
    std::string etag = "\"v1\"";
    std::string lastModified;
};

enum class Ranges { Kept, Ignored, KeptWithoutIfRange };

// Answers as a server that keeps byte ranges: from the asked byte when If-Range names this
// version (or is absent), else the whole. The body's bytes from `cutAt` on (counted in the whole)
// are not sent: the connection closes there.
inline void Answer(const RawRequest& request, RawConnection& connection, const Version& version,
                   std::size_t cutAt = std::string::npos, Ranges ranges = Ranges::Kept) {
    const std::string& body = version.body;
    std::size_t from = 0;
    const std::string range = request.Header("range");
    const std::string ifRange = request.Header("if-range");
    if (ranges != Ranges::Ignored && range.rfind("bytes=", 0) == 0 &&
        (ranges == Ranges::KeptWithoutIfRange || ifRange.empty() || ifRange == version.etag ||
         ifRange == version.lastModified)) {
        from = std::stoul(range.substr(6));
    }
    std::vector<std::string> headers = {"Content-Type: application/octet-stream",
                                        "Content-Length: " + std::to_string(body.size() - from)};
    if (!version.etag.empty()) {
        headers.push_back("ETag: " + version.etag);
    }
    if (!version.lastModified.empty()) {
        headers.push_back("Last-Modified: " + version.lastModified);
    }
    if (from > 0) {
        headers.push_back("Content-Range: bytes " + std::to_string(from) + "-" +
                          std::to_string(body.size() - 1) + "/" + std::to_string(body.size()));
    }
    connection.Send(from > 0 ? Head(206, "Partial Content", headers) : Head(200, "OK", headers));
    const std::size_t end = std::min(cutAt, body.size());
    if (end > from) {
        connection.SendBody(std::string_view(body).substr(from, end - from));
    }
}

inline void Status(RawConnection& connection, int status, const std::string& reason,
                   std::vector<std::string> headers = {}) {
    headers.push_back("Content-Length: 5");
    connection.Send(Head(status, reason, headers) + "later");
}

// The first byte a request asked for, or -1 when it asked for the whole.
inline long long RangeStart(const RawRequest& request) {
    const std::string range = request.Header("range");
    return range.rfind("bytes=", 0) == 0 ? std::stoll(range.substr(6)) : -1;
}
