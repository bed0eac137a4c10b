/*
 * Packs each transfer notice into the two words of a posted window message and unpacks it again on
 * the receiving side. Values travel inside the words themselves, so no memory changes hands
 * between the worker and the window. Each Post function must stay in step with its Decode
 * counterpart, since the message carries no type information.
 */
#include "transfer/transfer_notices.h"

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

}  // namespace

BOOL PostTransferDone(HWND window, int index, TransferOutcome outcome) {
    return PostMessageA(window, WM_TRANSFER_DONE, WordOf(index), static_cast<LPARAM>(outcome));
}

BOOL PostTransferProgress(HWND window, int percent) {
    return PostMessageA(window, WM_TRANSFER_PROGRESS, WordOf(percent), kPercentScale);
}

// The counts bypass WordOf, whose int parameter could not hold a size of 2 GiB or more.
BOOL PostTransferBytes(HWND window, std::int64_t bytes, std::int64_t expected) {
    return PostMessageA(window, WM_TRANSFER_BYTES, static_cast<WPARAM>(bytes),
                        static_cast<LPARAM>(expected));
}

TransferDoneNotice DecodeTransferDone(WPARAM wParam, LPARAM lParam) {
    // Failed is the starting value, so only the other two outcomes need a test before the cast.
    TransferOutcome outcome = TransferOutcome::Failed;
    if (lParam == static_cast<LPARAM>(TransferOutcome::Completed) ||
        lParam == static_cast<LPARAM>(TransferOutcome::TooLarge)) {
        outcome = static_cast<TransferOutcome>(lParam);
    }
    return {SignedWord(wParam), outcome};
}

TransferProgressNotice DecodeTransferProgress(WPARAM wParam, LPARAM lParam) {
    return {SignedWord(wParam), static_cast<int>(lParam)};
}

TransferBytesNotice DecodeTransferBytes(WPARAM wParam, LPARAM lParam) {
    const auto bytes = static_cast<std::int64_t>(wParam);
    const auto expected = static_cast<std::int64_t>(lParam);
    return {bytes > 0 ? bytes : 0, expected > 0 ? expected : 0};
}
