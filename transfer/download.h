// One download across its attempts: the part file, the bytes on disk, the version they are of,
// the whole length, the bound and the running hash, all held here and changed only through the
// answer each attempt gets. An attempt asks NextRange, hands the answer's head to the method for
// its status, the body to Write and its end to FinishBody; each says how the attempt ends, or
// nothing while it may go on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "system/sha256.h"
#include "system/types.h"
#include "transfer/part_file.h"
#include "transfer/range_answer.h"
#include "transfer/transfer_job.h"
#include "transfer/transfer_notices.h"
#include "transfer/transfer_progress.h"

class CHttpFile;
class CInternetException;
struct ByteRange;

// How one attempt of a transfer ended.
struct AttemptEnd {
    TransferOutcome outcome;  // Completed, or the failure it gives the transfer
    bool passing = false;     // another attempt may do better
    std::string reason;       // what the stderr line says
    std::int64_t retryAfterSeconds = -1;
    // The next attempt asks for something else, so it goes at once rather than after a wait.
    bool atOnce = false;

    static AttemptEnd Completed() { return {}; }
    static AttemptEnd Stopped() { return ForGood(FailureCause::Stopped, {}); }
    static AttemptEnd ForGood(FailureCause cause, std::string reason, int httpStatus = 0) {
        AttemptEnd end;
        end.outcome = TransferOutcome::Failed(cause, httpStatus);
        end.reason = std::move(reason);
        return end;
    }
    static AttemptEnd Passing(std::string reason, FailureCause cause = FailureCause::Network,
                              int httpStatus = 0) {
        AttemptEnd end = ForGood(cause, std::move(reason), httpStatus);
        end.passing = true;
        return end;
    }
    static AttemptEnd AtOnce(std::string reason);
    static AttemptEnd Of(const CInternetException& failure);
    bool IsCompleted() const { return outcome.IsCompleted(); }
};

class CDownload {
  public:
    // The body is counted, and a stop looked at, in pieces of this size.
    static constexpr UINT kChunkBytes = 512;

    CDownload(const TransferJob& job, HWND progressWindow);
    CDownload(const CDownload&) = delete;
    CDownload& operator=(const CDownload&) = delete;

    // Takes up a part an earlier run left from the same URL, so the first attempt asks for its
    // rest.
    void FindResumablePart();
    // What the next attempt asks for: the whole resource, or the bytes from a point on.
    std::optional<ByteRange> NextRange() const;
    // The most body bytes the next answer may bring, which keeps a decoded one in bounded memory;
    // -1 for no limit.
    std::int64_t BodyRoom() const;

    // The whole resource (200), from its first byte.
    std::optional<AttemptEnd> AcceptWholeResource(const CHttpFile& remote,
                                                  const std::string& answer);
    // The rest of it (206), to the range NextRange asked for.
    std::optional<AttemptEnd> AcceptPartialContent(const CHttpFile& remote,
                                                   const std::string& answer);
    // A range not satisfiable (416): the bytes on disk may be the whole already.
    AttemptEnd AcceptRangeNotSatisfiable(const CHttpFile& remote, const std::string& answer);
    // Bytes of the body, into the part; refuses any past the bound or the file system's reserve.
    // Zero bytes write out what the part file gathered. Throws CFileException.
    std::optional<AttemptEnd> Write(const char* data, UINT count);
    // The body ended: complete when it proves the file whole, else how the attempt ends.
    AttemptEnd FinishBody(const CHttpFile& remote, const std::string& answer);

    // Once per failed attempt: how much further than any attempt before it took the file.
    std::uint64_t TakeGain();
    // A transfer that did not complete keeps a part the next one can resume; any other goes.
    void KeepOrDiscard(FailureCause cause);

  private:
    // What the next attempt must settle before the bytes on disk count as whole.
    enum class EndCheck { None, AskRest, AskLastByte };

    // The most the file may hold, -1 for none: the list's bound, else the whole length an
    // answer named.
    std::int64_t Bound() const { return m_job.maxBytes >= 0 ? m_job.maxBytes : m_whole; }
    bool WithinBound(std::uint64_t bytes) const;
    AttemptEnd BoundPassed(const std::string& what);
    // Whether `growth` more bytes leave the file system its free reserve; `freed` is what the
    // part gives back first. With room, `spare` (when given) learns how much more there is.
    std::optional<AttemptEnd> CheckRoom(std::uint64_t growth, std::uint64_t freed,
                                        std::uint64_t* spare = nullptr);
    void StartFromZero();
    void ContinueAt(std::uint64_t size);
    void ReserveWhole();
    std::optional<AttemptEnd> AcceptLastByte(const std::optional<ContentRange>& parsed,
                                             const std::string& etag, const std::string& modified);
    AttemptEnd ProveWholePart(const std::string& answer);
    // Moves the part onto the target once its hash matches (`hashChecked`: it was just found to).
    AttemptEnd Complete(const std::string& from, bool hashChecked);
    // Finishes the running hash: true without one, or when the bytes have the list's.
    bool HashMatches();

    const TransferJob& m_job;
    CPartFile m_part;
    CTransferProgress m_progress;
    std::uint64_t m_onDisk = 0;          // bytes in the part file
    std::uint64_t m_mostEver = 0;        // the most it held before the current attempt
    std::string m_validator;             // the version they are of (ETag, else Last-Modified)
    bool m_byRange = true;               // false once they are bytes of an encoding, or in doubt
    std::int64_t m_whole = -1;           // the whole length, once an answer named it
    std::uint64_t m_reserved = 0;        // room set aside for the file up to here
    std::uint64_t m_roomKnownUntil = 0;  // the file system had room for the file up to here
    EndCheck m_endCheck = EndCheck::None;
    bool m_disproved = false;  // an answer showed the bytes in hand are not the file
    bool m_askedRest = false;  // an unproven end was asked about once already
    // Of the first m_onDisk bytes, when a hash is asked for and they all went through it.
    std::optional<CSha256> m_hash;
};
