// The two notices a transfer worker posts to the window that started it, each posted and decoded
// by one pair of typed helpers.
#pragma once

#include <cstdint>

#include "system/messages.h"

// The index that stands for the list transfer.
constexpr int LIST_INDEX = -1;

// wParam: record index or LIST_INDEX; lParam: the outcome.
constexpr UINT WM_TRANSFER_DONE = 0x501;
// wParam: whole percent of the expected size, truncated, not capped; lParam: 100.
constexpr UINT WM_TRANSFER_PROGRESS = 0x502;
// wParam: the bytes in the file so far; lParam: the expected size in bytes, 0 when unknown.
constexpr UINT WM_TRANSFER_BYTES = 0x510;
// wParam: record index or LIST_INDEX; lParam: milliseconds until the next try, 0 once the wait is
// over (bytes arrive again, or the transfer tries at once).
constexpr UINT WM_TRANSFER_WAITING = 0x511;

// Why a transfer failed, in terms the window can put into a user's words; the stderr line has the
// details.
enum class FailureCause : std::uint8_t {
    None,          // it completed
    Network,       // the server could not be reached, or the connection kept breaking
    ServerAnswer,  // the server answered with an HTTP status that brings no file (see httpStatus)
    NotAFile,      // an answer that is no file: empty, a stray piece, a range that does not fit
    TooLarge,      // more than the job's bound
    HashMismatch,  // not the bytes the list names
    NoRoom,        // the private folder's file system has no room left for it
    FileError,     // the file could not be written
    NoFolder,      // no usable temporary directory, or the worker could not start
    Stopped,       // the program is leaving
};

// How one transfer ended. lParam of the done notice: 0 for completed, else 1 | cause << 8 |
// status << 16, so a reader of the low byte alone sees 0 completed, 1 failed.
struct TransferOutcome {
    FailureCause cause = FailureCause::None;
    int httpStatus = 0;  // with ServerAnswer: the final status, else 0

    static TransferOutcome Completed() { return {}; }
    static TransferOutcome Failed(FailureCause cause, int httpStatus = 0) {
        return {cause, httpStatus};
    }
    bool IsCompleted() const { return cause == FailureCause::None; }
    friend bool operator==(const TransferOutcome&, const TransferOutcome&) = default;
};

struct TransferDoneNotice {
    int index;  // a record index, or LIST_INDEX
    TransferOutcome outcome;
};

struct TransferWaitingNotice {
    int index;   // a record index, or LIST_INDEX
    int waitMs;  // until the next try; 0 when no longer waiting
};

struct TransferProgressNotice {
    int percent;
    int scale;  // the percent's 100 %
};

struct TransferBytesNotice {
    std::int64_t bytes;
    std::int64_t expected;  // 0 when unknown
};

// Exactly one at the end of every transfer; FALSE when the window is gone.
BOOL PostTransferDone(HWND window, int index, TransferOutcome outcome);
BOOL PostTransferProgress(HWND window, int percent);
BOOL PostTransferBytes(HWND window, std::int64_t bytes, std::int64_t expected);
BOOL PostTransferWaiting(HWND window, int index, int waitMs);

// Where a run's transfer notices go, for the side that starts the workers: it posts the done
// notice by its type and holds no window handle of its own. A value; null posts nothing.
class CTransferNoticePoster {
  public:
    CTransferNoticePoster() = default;
    explicit CTransferNoticePoster(HWND window) : m_window(window) {}

    BOOL PostDone(int index, TransferOutcome outcome) const {
        return PostTransferDone(m_window, index, outcome);
    }
    // The receiving window, for a worker, which posts from its own thread.
    HWND Window() const { return m_window; }

  private:
    HWND m_window = nullptr;
};

// The receiving window's side. A done notice whose lParam is no known outcome counts as failed
// (FileError).
TransferDoneNotice DecodeTransferDone(WPARAM wParam, LPARAM lParam);
// A wait below zero reads as zero.
TransferWaitingNotice DecodeTransferWaiting(WPARAM wParam, LPARAM lParam);
TransferProgressNotice DecodeTransferProgress(WPARAM wParam, LPARAM lParam);
// Counts below zero read as zero.
TransferBytesNotice DecodeTransferBytes(WPARAM wParam, LPARAM lParam);
