#include "transfer/transfer_notices.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr LPARAM kPercentScale = 100;

// A signed value carried in a word: the low 32 bits, as the poster put them there.
int SignedWord(WPARAM word) {
    return static_cast<int>(static_cast<std::int32_t>(static_cast<std::uint32_t>(word)));
}

// Widening through the signed intptr_t keeps the sign: LIST_INDEX (-1) becomes a word of all ones,
// whose low 32 bits SignedWord reads back as -1.
WPARAM WordOf(int value) {
    return static_cast<WPARAM>(static_cast<std::intptr_t>(value));
}

LPARAM WordOf(TransferOutcome outcome) {
    if (outcome.IsCompleted()) {
        return 0;
    }
    const auto status = static_cast<LPARAM>(std::clamp(outcome.httpStatus, 0, 999));
    return 1 | static_cast<LPARAM>(outcome.cause) << 8 | status << 16;
}

}  // namespace

BOOL PostTransferDone(HWND window, int index, TransferOutcome outcome) {
    return PostMessageA(window, WM_TRANSFER_DONE, WordOf(index), WordOf(outcome));
}

BOOL PostTransferProgress(HWND window, int percent) {
    return PostMessageA(window, WM_TRANSFER_PROGRESS, WordOf(percent), kPercentScale);
}

// The counts bypass WordOf, whose int parameter could not hold a size of 2 GiB or more.
BOOL PostTransferBytes(HWND window, std::int64_t bytes, std::int64_t expected) {
    return PostMessageA(window, WM_TRANSFER_BYTES, static_cast<WPARAM>(bytes),
                        static_cast<LPARAM>(expected));
}

BOOL PostTransferWaiting(HWND window, int index, int waitMs) {
    return PostMessageA(window, WM_TRANSFER_WAITING, WordOf(index), static_cast<LPARAM>(waitMs));
}

TransferDoneNotice DecodeTransferDone(WPARAM wParam, LPARAM lParam) {
    const auto word = static_cast<std::uint64_t>(lParam);
    TransferOutcome outcome = TransferOutcome::Failed(FailureCause::FileError);
    const auto cause = static_cast<FailureCause>((word >> 8) & 0xFF);
    if (word == 0) {
        outcome = TransferOutcome::Completed();
    } else if ((word & 0xFF) == 1 && cause != FailureCause::None &&
               cause <= FailureCause::Stopped && (word >> 26) == 0) {
        outcome = TransferOutcome::Failed(cause, static_cast<int>((word >> 16) & 0x3FF));
    }
    return {SignedWord(wParam), outcome};
}

TransferWaitingNotice DecodeTransferWaiting(WPARAM wParam, LPARAM lParam) {
    const auto waitMs = static_cast<std::int64_t>(lParam);
    return {SignedWord(wParam), static_cast<int>(std::clamp<std::int64_t>(waitMs, 0, INT32_MAX))};
}

TransferProgressNotice DecodeTransferProgress(WPARAM wParam, LPARAM lParam) {
    return {SignedWord(wParam), static_cast<int>(lParam)};
}

TransferBytesNotice DecodeTransferBytes(WPARAM wParam, LPARAM lParam) {
    const auto bytes = static_cast<std::int64_t>(wParam);
    const auto expected = static_cast<std::int64_t>(lParam);
    return {bytes > 0 ? bytes : 0, expected > 0 ? expected : 0};
}
