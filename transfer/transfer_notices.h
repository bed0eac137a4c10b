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

enum class TransferOutcome : LPARAM {
    Completed = 0,
    Failed = 1,
    // Failed because the answer passed the job's maxBytes: a failure like any other, which the
    // list's refusal names.
    TooLarge = 2,
};

struct TransferDoneNotice {
    int index;  // a record index, or LIST_INDEX
    TransferOutcome outcome;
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

// The receiving window's side. A done notice whose lParam is no known outcome counts as failed.
TransferDoneNotice DecodeTransferDone(WPARAM wParam, LPARAM lParam);
TransferProgressNotice DecodeTransferProgress(WPARAM wParam, LPARAM lParam);
// Counts below zero read as zero.
TransferBytesNotice DecodeTransferBytes(WPARAM wParam, LPARAM lParam);
