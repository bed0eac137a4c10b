// How a download takes the head of each answer: the whole resource, the rest of it, or a range
// that cannot be satisfied, and the proofs a part needs when a server names no length.
#include <string>

#include "system/inet.h"
#include "transfer/download.h"
#include "transfer/range_answer.h"

namespace {

// What an answer to a range request says of the piece it brings and the version it is of.
struct RangeHeaders {
    std::string range;
    std::string etag;
    std::string modified;
};

RangeHeaders RangeHeadersOf(const CHttpFile& remote) {
    RangeHeaders headers;
    remote.QueryInfo(HTTP_QUERY_CONTENT_RANGE, headers.range);
    remote.QueryInfo(HTTP_QUERY_ETAG, headers.etag);
    remote.QueryInfo(HTTP_QUERY_LAST_MODIFIED, headers.modified);
    return headers;
}

std::string RangeReason(const std::string& answer, const std::string& range, std::uint64_t from) {
    return answer + " with the range \"" + range + "\" for bytes " + std::to_string(from) + "-";
}

// The version an answer's bytes are of; none for an encoding of them, which no range continues.
std::string ValidatorOf(const CHttpFile& remote) {
    std::string validator;
    if (!remote.IsEncoded() && !remote.QueryInfo(HTTP_QUERY_ETAG, validator)) {
        remote.QueryInfo(HTTP_QUERY_LAST_MODIFIED, validator);
    }
    return validator;
}

}  // namespace

std::optional<AttemptEnd> CDownload::AcceptWholeResource(const CHttpFile& remote,
                                                         const std::string& answer) {
    const std::int64_t length = remote.GetContentLength();  // -1 when encoded
    if (m_byRange && m_onDisk > 0 && length == static_cast<std::int64_t>(m_onDisk)) {
        // A server that answers a range with the whole: the bytes on disk may be all of it.
        if (m_endCheck == EndCheck::AskRest) {
            return Complete(remote.GetEffectiveUrl(), false);
        }
        if (m_job.sha256.empty() && m_endCheck == EndCheck::None) {
            m_endCheck = EndCheck::AskLastByte;
            return AttemptEnd::AtOnce(answer + " to a range of a part that may be whole");
        }
        if (!m_job.sha256.empty()) {
            ContinueAt(m_onDisk);
            if (HashMatches()) {
                return Complete(remote.GetEffectiveUrl(), true);
            }
        }
    }
    // Another version may have another length: only the list's bound holds for a whole.
    if (length >= 0 && m_job.maxBytes >= 0 && length > m_job.maxBytes) {
        return BoundPassed(answer + " of " + std::to_string(length) + " bytes");
    }
    if (length >= 0) {
        if (auto full = CheckRoom(static_cast<std::uint64_t>(length), m_onDisk)) {
            return full;
        }
    }
    StartFromZero();
    m_byRange = !remote.IsEncoded();
    m_progress.ExpectBytes(length);
    if (length >= 0) {
        m_whole = length;  // without a bound from the list, it is one
        ReserveWhole();
    }
    m_validator = ValidatorOf(remote);
    m_part.Mark(m_job.url, m_validator);
    return std::nullopt;
}

std::optional<AttemptEnd> CDownload::AcceptPartialContent(const CHttpFile& remote,
                                                          const std::string& answer) {
    const auto [range, etag, modified] = RangeHeadersOf(remote);
    const std::optional<ContentRange> parsed = ParseContentRange(range);
    if (m_endCheck == EndCheck::AskLastByte) {
        return AcceptLastByte(parsed, etag, modified);
    }
    const std::uint64_t from = m_onDisk;
    // Only a piece that says where it lies in a whole of known length can complete the file.
    if (!parsed || parsed->first != from || parsed->whole < 0 || remote.IsEncoded()) {
        return AttemptEnd::ForGood(FailureCause::NotAFile, RangeReason(answer, range, from));
    }
    if (!m_validator.empty() && !IsSameVersion(m_validator, etag, modified)) {
        // The rest of another version, or of one it does not name, from a server that let
        // If-Range pass: the bytes in hand may be worth nothing, so the next attempt asks for
        // the whole.
        m_byRange = false;
        return AttemptEnd::AtOnce(answer + " of another version than the bytes in hand");
    }
    if (m_whole >= 0 && parsed->whole != m_whole) {
        m_disproved = true;
        return AttemptEnd::ForGood(FailureCause::NotAFile,
                                   answer + " of a file of " + std::to_string(parsed->whole) +
                                       " bytes, not the " + std::to_string(m_whole) +
                                       " it began with");
    }
    const auto whole = static_cast<std::uint64_t>(parsed->whole);
    if (!WithinBound(whole)) {
        return BoundPassed(answer + " of a file of " + std::to_string(whole) + " bytes");
    }
    if (auto full = CheckRoom(whole - from, 0)) {
        return full;
    }
    ContinueAt(from);
    m_whole = parsed->whole;
    m_endCheck = EndCheck::None;
    m_progress.ExpectBytes(m_whole);
    ReserveWhole();
    return std::nullopt;
}

std::optional<AttemptEnd> CDownload::AcceptLastByte(const std::optional<ContentRange>& parsed,
                                                    const std::string& etag,
                                                    const std::string& modified) {
    // The last byte of a whole of the part's length, of the part's version: the part is whole.
    const bool sameVersion = m_validator.empty() || IsSameVersion(m_validator, etag, modified);
    if (parsed && sameVersion && parsed->first + 1 == m_onDisk && parsed->last + 1 == m_onDisk &&
        parsed->whole == static_cast<std::int64_t>(m_onDisk)) {
        ContinueAt(m_onDisk);
        return Complete(m_job.url, false);
    }
    m_byRange = false;
    return AttemptEnd::AtOnce("the part's last byte was not confirmed");
}

AttemptEnd CDownload::AcceptRangeNotSatisfiable(const CHttpFile& remote,
                                                const std::string& answer) {
    const auto [range, etag, modified] = RangeHeadersOf(remote);
    const std::uint64_t from = m_onDisk;
    const std::optional<std::uint64_t> named = ParseUnsatisfiedRange(range);
    const bool sameVersion =
        (etag.empty() && modified.empty()) || IsSameVersion(m_validator, etag, modified);
    const bool wholeAgrees = m_whole < 0 || static_cast<std::int64_t>(from) == m_whole;
    if (sameVersion && wholeAgrees && m_endCheck != EndCheck::AskLastByte) {
        if (named && *named == from) {
            if (!WithinBound(from)) {
                return BoundPassed(answer + " for a part of " + std::to_string(from) + " bytes");
            }
            ContinueAt(from);
            return Complete(m_job.url, false);
        }
        if (!named) {
            return ProveWholePart(answer);
        }
    }
    // Not a whole of the bytes in hand: the next attempt asks for the file from its start.
    m_byRange = false;
    return AttemptEnd::AtOnce(RangeReason(answer, range, from));
}

AttemptEnd CDownload::ProveWholePart(const std::string& answer) {
    // A server that names no length: the part is whole when its hash says so, or once its last
    // byte is confirmed.
    if (m_job.sha256.empty()) {
        m_endCheck = EndCheck::AskLastByte;
        return AttemptEnd::AtOnce(answer +
                                  " without the whole length; the part's last byte is asked");
    }
    ContinueAt(m_onDisk);
    if (HashMatches()) {
        return Complete(m_job.url, true);
    }
    m_byRange = false;
    return AttemptEnd::AtOnce(answer + " to a part that does not match the list's SHA-256");
}
