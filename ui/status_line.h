// The line beside "Exit Now" while an installer arrives: which of the run's installers it is,
// how much of it is here, how fast it comes and how long it still takes.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "coordinator/run_state.h"

// "2 of 4 · 12.3 MB of 40.0 MB · 3.2 MB/s · about 9 s left", in the user's language and number
// format. The speed where `bytesPerSecond` is above 0, the time left where `secondsLeft` is 0 or
// more and the size is known; while the transfer waits, "waiting for the network · next try in
// 20 s" in their place (alone for the list). Empty while nothing arrives or waits.
std::string FormatStatusLine(const TransferStatus& status, double bytesPerSecond,
                             double secondsLeft);

// The speed of one transfer over its last few seconds, from the byte counts seen at given times.
class CTransferRate {
  public:
    void Reset() { m_samples.clear(); }
    void Sample(std::int64_t millis, std::int64_t bytes);
    // Bytes per second over the window, or 0 before a second has been seen.
    double BytesPerSecond() const;
    // True once the window is full and its two halves agree, so a time left would not jump about.
    bool Steady() const;

  private:
    struct Sample_ {
        std::int64_t millis;
        std::int64_t bytes;
    };
    double RateBetween(const Sample_& from, const Sample_& to) const;
    std::deque<Sample_> m_samples;
};
