// The progress figure of one transfer: a single-precision running total of the bytes in the file,
// times percent per byte, posted only when the whole percent changes.
#pragma once

#include <cstdint>

#include "system/types.h"

class CTransferProgress {
  public:
    // `sizeKb` gives the expected size when it is above 0 and below 2,097,152.
    CTransferProgress(HWND window, std::int32_t sizeKb);
    // The size from the answer, when the job gave none that can be used.
    void ExpectBytes(std::int64_t bytes);
    // Where the file stands without a chunk counted: a part left by an earlier run, or zero again.
    void StandAt(std::uint64_t bytes) { m_total = static_cast<float>(bytes); }
    // One chunk read: counted, and posted when it moves the whole percent.
    void Chunk(UINT count);

  private:
    HWND m_window;
    bool m_hasFactor = false;
    float m_factor = 0.0f;
    float m_total = 0.0f;
    int m_lastPosted = -100;  // so the first chunk always posts
};
