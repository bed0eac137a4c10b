// The progress figure of one transfer: a single-precision running total of the bytes in the file,
// times percent per byte, posted only when the whole percent changes. A size past 32-bit byte
// counts, which only an answer's length can give, takes its percent from the exact byte count
// instead: single precision stops adding 512-byte chunks past 2^33 bytes. Beside it the exact byte
// count goes out for the status line, at most a few times a second.
#pragma once

#include <chrono>
#include <cstdint>

#include "system/types.h"

class CTransferProgress {
  public:
    // `sizeKb` gives the expected size when it is above 0 and below 2,097,152.
    CTransferProgress(HWND window, std::int32_t sizeKb);
    // The size from the answer, when the job gave none that can be used.
    void ExpectBytes(std::int64_t bytes);
    // Where the file stands without a chunk counted: a part left by an earlier run, or zero again.
    void StandAt(std::uint64_t bytes) {
        m_total = static_cast<float>(bytes);
        m_bytes = static_cast<std::int64_t>(bytes);
    }
    // One chunk read: counted, and posted when it moves the whole percent.
    void Chunk(UINT count);

  private:
    int Percent() const;

    HWND m_window;
    bool m_hasFactor = false;
    bool m_exact = false;  // the size is past what single precision counts to the end
    float m_factor = 0.0f;
    float m_total = 0.0f;
    int m_lastPosted = -100;  // so the first chunk always posts
    std::int64_t m_bytes = 0;
    std::int64_t m_expected = 0;
    std::chrono::steady_clock::time_point m_lastBytesPost{};
    int m_chunksSinceClock = 0;
};
