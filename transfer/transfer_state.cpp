/*
 * Decides what a server's answer to a request for the remaining bytes means for the part file, and
 * turns failures into a TransferAttempt. TakeRest compares a partial answer with the stored
 * validator, the known length, the job's bound and the free disk space before the sink may
 * continue. TakeWholeAlready settles whether the part is already the complete file. Both work on
 * the state shared across attempts: clearing byRange sends the next attempt back to the file's
 * start, while whole, once known, must agree with later answers.
 */
#include "transfer/transfer_state.h"

#include "system/disk_space.h"
#include "system/inet.h"
#include "transfer/range_answer.h"
#include "transfer/retry_policy.h"

namespace {

// What an answer to a range request says of the piece it brings and the version it is of.
struct RangeHeaders {
    std::string range;
    std::string etag;
    std::string modified;
};

// QueryInfo's results are not looked at; the callers take an empty string as a header the answer
// lacks.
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

}  // namespace

TransferAttempt TransferAttempt::From(const CInternetException& failure) {
    if (failure.m_kind == InternetError::Stopped) {
        return {Stopped, {}};
    }
    if (failure.m_kind == InternetError::TooLarge) {
        return {TooLarge, failure.What()};
    }
    // The retry policy draws the line between another attempt and the end. The cause stays at its
    // default, Network.
    return {IsTransientFailure(failure.m_kind) ? Transient : Failed, failure.What()};
}

TransferAttempt TransferAttempt::Larger(const std::string& what, std::int64_t maxBytes) {
    return {TooLarge, what + ", more than the " + std::to_string(maxBytes) + " bytes allowed"};
}

std::optional<std::string> NoRoomFor(const std::string& part, std::int64_t needed,
                                     std::uint64_t freed) {
    // "/data/a.part" gives "/data/"; without a slash, npos + 1 wraps to 0 and the folder is empty.
    const std::string folder = part.substr(0, part.rfind('/') + 1);
    std::uint64_t free = 0;
    // The sign is tested first, since -1 cast to unsigned would be a huge need. Free space that
    // cannot be read counts as room enough. With 300 bytes free and 250 freed, a need of 500 fits,
    // as 500 <= 550.
    if (needed < 0 || !GetFreeSpace(folder.c_str(), free) ||
        static_cast<std::uint64_t>(needed) <= free + freed) {
        return std::nullopt;
    }
    return "not enough room in " + folder + ": " + std::to_string(needed) + " bytes needed, " +
           std::to_string(free + freed) + " bytes free";
}

// The job is held by reference and must outlive this state. The sink is built on part, so part has
// to stay declared before it.
TransferState::TransferState(const TransferJob& job, HWND progressWindow)
    : job(job),
      part(job.part, job.target),
      sink(part, job.sha256, job.maxBytes),
      progress(progressWindow, job.sizeKb) {}

std::optional<TransferAttempt> TransferState::TakeRest(const CHttpFile& remote,
                                                       const std::string& answer,
                                                       std::uint64_t from) {
    const auto [range, etag, modified] = RangeHeadersOf(remote);
    // Only a piece that says where it lies in a whole of known length can complete the file.
    const std::optional<ContentRange> parsed = ParseContentRange(range);
    // With from = 1000, "bytes 1000-4999/5000" passes: it starts where the part ends and names a
    // whole of 5000.
    if (!parsed || parsed->first != from || parsed->whole < 0 || remote.IsEncoded()) {
        return TransferAttempt{TransferAttempt::Failed, RangeReason(answer, range, from), -1,
                               FailureCause::NotAFile};
    }
    if (!validator.empty() && !IsSameVersion(validator, etag, modified)) {
        // The rest of another version, or of one it does not name, from a server that let
        // If-Range pass: the bytes in hand may be worth nothing, so the next attempt asks for
        // the whole.
        byRange = false;
        return TransferAttempt{TransferAttempt::Transient,
                               answer + " of another version than the bytes in hand"};
    }
    // A length of -1 means none is known yet, so the first answer sets it below and later ones
    // must repeat it.
    if (whole >= 0 && parsed->whole != whole) {
        return TransferAttempt{TransferAttempt::Failed,
                               answer + " of a file of " + std::to_string(parsed->whole) +
                                   " bytes, not the " + std::to_string(whole) + " it began with",
                               -1, FailureCause::NotAFile};
    }
    const auto wholeBytes = static_cast<std::uint64_t>(parsed->whole);
    if (!sink.Allows(wholeBytes)) {
        return TransferAttempt::Larger(
            answer + " of a file of " + std::to_string(wholeBytes) + " bytes", job.maxBytes);
    }
    // The bytes in hand already occupy the disk, so only the rest needs room: 5000 - 1000 = 4000.
    if (auto full = NoRoomFor(job.part, static_cast<std::int64_t>(wholeBytes - from), 0)) {
        return TransferAttempt{TransferAttempt::Failed, *full, -1, FailureCause::NoRoom};
    }
    whole = parsed->whole;
    progress.ExpectBytes(whole);
    sink.Continue(from);
    ReserveWhole(wholeBytes);
    return std::nullopt;
}

void TransferState::ReserveWhole(std::uint64_t bytes) {
    if (job.maxBytes >= 0 && sink.Allows(bytes)) {
        part.Reserve(bytes);
    }
}

TransferAttempt TransferState::TakeWholeAlready(const CHttpFile& remote, const std::string& answer,
                                                std::uint64_t from) {
    const auto [range, etag, modified] = RangeHeadersOf(remote);
    const std::optional<std::uint64_t> named = ParseUnsatisfiedRange(range);
    // An answer that names no version at all is accepted here; the length and the sink's Matches
    // then have to decide.
    const bool sameVersion =
        (etag.empty() && modified.empty()) || IsSameVersion(validator, etag, modified);
    if (!named || *named != from || !sameVersion ||
        (whole >= 0 && *named != static_cast<std::uint64_t>(whole))) {
        // Not a whole of the bytes in hand: the next attempt asks for the file from its start.
        byRange = false;
        return {TransferAttempt::Transient, RangeReason(answer, range, from)};
    }
    if (!sink.Allows(from)) {
        return TransferAttempt::Larger(answer + " for a part of " + std::to_string(from) + " bytes",
                                       job.maxBytes);
    }
    try {
        // Continue comes before Matches so that the check covers the bytes in hand, and Complete
        // comes last so that a mismatch never completes the part.
        sink.Continue(from);
        if (!sink.Matches()) {
            return {TransferAttempt::Failed, kHashMismatch, -1, FailureCause::HashMismatch};
        }
        part.Complete(job.index != LIST_INDEX);
    } catch (const CFileException& failure) {
        return {TransferAttempt::Failed, failure.What(), -1, FailureCause::FileError};
    }
    return {TransferAttempt::Completed, {}};
}
