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

// The byte an answer to `request` starts at, as a server that keeps byte ranges judges it: the
// asked one when If-Range names this version (or is absent), else 0 for the whole.
inline std::size_t AnsweredFrom(const RawRequest& request, const Version& version,
                                Ranges ranges = Ranges::Kept) {
    const std::string range = request.Header("range");
    const std::string ifRange = request.Header("if-range");
    if (ranges != Ranges::Ignored && range.rfind("bytes=", 0) == 0 &&
        (ranges == Ranges::KeptWithoutIfRange || ifRange.empty() || ifRange == version.etag ||
         ifRange == version.lastModified)) {
        return std::stoul(range.substr(6));
    }
    return 0;
}

// The head of the answer from `from`: the whole with 200, the rest of it with 206.
inline std::string AnswerHead(const Version& version, std::size_t from) {
    const std::string& body = version.body;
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
    return from > 0 ? Head(206, "Partial Content", headers) : Head(200, "OK", headers);
}

// Answers as a server that keeps byte ranges (AnsweredFrom). The body's bytes from `cutAt` on
// (counted in the whole) are not sent: the connection closes there.
inline void Answer(const RawRequest& request, RawConnection& connection, const Version& version,
                   std::size_t cutAt = std::string::npos, Ranges ranges = Ranges::Kept) {
    const std::size_t from = AnsweredFrom(request, version, ranges);
    connection.Send(AnswerHead(version, from));
    const std::size_t end = std::min(cutAt, version.body.size());
    if (end > from) {
        connection.SendBody(std::string_view(version.body).substr(from, end - from));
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
