#include "transfer/transfer_progress.h"

#include <limits>

#include "transfer/transfer_job.h"
#include "transfer/transfer_notices.h"

namespace {

// Once a second, as a download meter moves: each notice wakes the window to draw the line anew,
// and a slow download should not wake it more often than the network wakes the worker.
constexpr auto kBytesInterval = std::chrono::milliseconds(1000);
// 64 KiB of 512-byte chunks.
constexpr int kChunksPerClockRead = 128;

int TruncatePercent(double product) {
    // Converting a value beyond int's range is undefined; such a body is far past its size anyway.
    if (product >= static_cast<double>(std::numeric_limits<int>::max())) {
        return std::numeric_limits<int>::max();
    }
    return static_cast<int>(product);
}

// Sizes from 2^31 bytes on lie beyond the 32-bit count the single-precision figure is made for.
constexpr std::int64_t kExactFrom = std::int64_t{1} << 31;

// 100 * bytes / expected, truncated, without the product overflowing.
int ExactPercent(std::int64_t bytes, std::int64_t expected) {
    const std::int64_t whole = bytes / expected;
    const std::int64_t rest = bytes % expected;
    if (whole >= std::numeric_limits<int>::max() / 100) {
        return std::numeric_limits<int>::max();
    }
    // rest < expected, so rest * 100 fits unless the size is past 2^56 bytes.
    const std::int64_t part =
        expected <= std::numeric_limits<std::int64_t>::max() / 100
            ? rest * 100 / expected
            : static_cast<std::int64_t>(static_cast<long double>(rest) * 100 / expected);
    return static_cast<int>(whole * 100 + part);
}

}  // namespace

CTransferProgress::CTransferProgress(HWND window, std::int32_t sizeKb) : m_window(window) {
    if (IsUsableSizeKb(sizeKb)) {
        std::int32_t expected = sizeKb << 10;
        m_factor = 100.0f / static_cast<float>(expected);
        m_hasFactor = true;
        m_expected = expected;
    }
}

void CTransferProgress::ExpectBytes(std::int64_t bytes) {
    if (!m_hasFactor && bytes > 0) {
        m_factor = 100.0f / static_cast<float>(bytes);
        m_hasFactor = true;
        m_exact = bytes >= kExactFrom;
        m_expected = bytes;
    }
}

int CTransferProgress::Percent() const {
    if (m_exact) {
        return ExactPercent(m_bytes, m_expected);
    }
    // The product of the two single-precision values, formed exactly, then truncated.
    return TruncatePercent(static_cast<double>(m_factor) * static_cast<double>(m_total));
}

void CTransferProgress::Chunk(UINT count) {
    m_total += static_cast<float>(count);
    m_bytes += count;
    bool percentMoved = false;
    if (m_hasFactor) {
        const int percent = Percent();
        if (percent != m_lastPosted) {
            PostTransferProgress(m_window, percent);
            m_lastPosted = percent;
            percentMoved = true;
        }
    }
    // With each whole percent too, so the last count of a known size is the whole file. The
    // clock is read once every so many chunks: read for each one it cost more than the counting.
    if (!percentMoved && ++m_chunksSinceClock < kChunksPerClockRead) {
        return;
    }
    m_chunksSinceClock = 0;
    const auto now = std::chrono::steady_clock::now();
    if (percentMoved || now - m_lastBytesPost >= kBytesInterval) {
        PostTransferBytes(m_window, m_bytes, m_expected);
        m_lastBytesPost = now;
    }
}
