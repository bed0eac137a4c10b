#include "transfer/transfer_progress.h"

#include <limits>

#include "transfer/transfer_job.h"
#include "transfer/transfer_notices.h"

namespace {

// Often enough for a steady figure, seldom enough not to crowd the window's queue.
constexpr auto kBytesInterval = std::chrono::milliseconds(250);
// 64 KiB of 512-byte chunks.
constexpr int kChunksPerClockRead = 128;

int TruncatePercent(double product) {
    // Converting a value beyond int's range is undefined; such a body is far past its size anyway.
    if (product >= static_cast<double>(std::numeric_limits<int>::max())) {
        return std::numeric_limits<int>::max();
    }
    return static_cast<int>(product);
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
        m_expected = bytes;
    }
}

void CTransferProgress::Chunk(UINT count) {
    m_total += static_cast<float>(count);
    m_bytes += count;
    bool percentMoved = false;
    if (m_hasFactor) {
        // The product of the two single-precision values, formed exactly, then truncated.
        int percent = TruncatePercent(static_cast<double>(m_factor) * static_cast<double>(m_total));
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
