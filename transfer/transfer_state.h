// One transfer across its attempts: its part file, the checks on the bytes, the progress figure
// and where a resume stands; how an attempt ended; and how the answers to a request for the rest
// of the file are taken.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "system/types.h"
#include "transfer/checked_sink.h"
#include "transfer/part_file.h"
#include "transfer/transfer_job.h"
#include "transfer/transfer_notices.h"
#include "transfer/transfer_progress.h"

class CHttpFile;
class CInternetException;

struct TransferAttempt {
    enum Kind { Completed, Failed, Transient, Stopped, TooLarge } kind;
    std::string reason;
    std::int64_t retryAfterSeconds = -1;
    // Why, for the window, when it ends the transfer; TooLarge and Stopped speak for themselves.
    FailureCause cause = FailureCause::Network;
    int httpStatus = 0;

    static TransferAttempt From(const CInternetException& failure);
    // `what` passed the job's bound.
    static TransferAttempt Larger(const std::string& what, std::int64_t maxBytes);
};

constexpr const char* kHashMismatch = "the file does not match the list's SHA-256";

// A file of `needed` more bytes fails at once when the part's folder has no room for it; `freed`
// is what the part gives back as it starts again. Gives the reason, or nothing when it fits or
// its size is not known (-1).
std::optional<std::string> NoRoomFor(const std::string& part, std::int64_t needed,
                                     std::uint64_t freed);

struct TransferState {
    TransferState(const TransferJob& job, HWND progressWindow);
    TransferState(const TransferState&) = delete;
    TransferState& operator=(const TransferState&) = delete;

    // The rest of the file (206) to a request for the bytes from `from` on: nothing when it may be
    // read into the part, else how the attempt ends.
    std::optional<TransferAttempt> TakeRest(const CHttpFile& remote, const std::string& answer,
                                            std::uint64_t from);
    // A 416 to that request: the part may be whole already.
    TransferAttempt TakeWholeAlready(const CHttpFile& remote, const std::string& answer,
                                     std::uint64_t from);

    // Sets room aside for the whole file, once the answer gives its length; only where the list
    // bounds the job, so a server's word alone never takes a disk.
    void ReserveWhole(std::uint64_t bytes);

    const TransferJob& job;
    CPartFile part;
    CCheckedSink sink;
    CTransferProgress progress;

    // Where the bytes in the part file stand.
    std::uint64_t onDisk = 0;    // bytes in the part file
    std::uint64_t mostEver = 0;  // the most it held before the current attempt
    std::string validator;       // the version they belong to (ETag, else Last-Modified)
    bool byRange = true;         // false once they are bytes of an encoding
    std::int64_t whole = -1;     // the whole length the transfer started with, once known
};
