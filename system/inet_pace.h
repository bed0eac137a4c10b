// The watch on one transfer's pace: once connected, an answer that brings no byte for too long
// has timed out, and a body that brings none, or too few over a window, has stalled. It also
// keeps whether the reader has had bytes since it last heard that none were in hand.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>

class TransferPace {
  public:
    using Clock = std::chrono::steady_clock;

    // No byte for `idle`; fewer than `rate` bytes a second over `window` (0: not measured).
    void SetLimits(std::chrono::milliseconds idle, std::chrono::milliseconds window,
                   std::uint64_t rate);
    void ShortenIdleTo(std::chrono::milliseconds most);

    void ByteCame() { m_lastByte = Clock::now(); }
    // The body is read from now: the time before was the reader's, not the network's.
    void BodyReadFromNow();
    // Throws CInternetException (TimedOut before the body, Stalled in it); `bodyBytes` are those
    // taken so far. Before the connection is made, its own time-out counts instead.
    void Check(bool connected, bool inBody, std::uint64_t bodyBytes);

    // The reader was handed bytes now.
    void HandedOut() { m_quietOwed = true; }
    // True once after bytes were handed out: the reader has yet to hear that none are in hand.
    bool QuietOwed() const { return m_quietOwed; }
    void QuietTold() { m_quietOwed = false; }
    // How long the loop may wait for the network before the pace is looked at again.
    int LookEveryMs() const;

  private:
    void CheckSpeed(Clock::time_point now, std::uint64_t bodyBytes);

    std::chrono::milliseconds m_idle{0};
    std::chrono::milliseconds m_window{0};
    std::uint64_t m_rate = 0;
    Clock::time_point m_lastByte;
    bool m_quietOwed = false;  // bytes went out since the reader last heard of a quiet
    struct Sample {
        Clock::time_point at;
        std::uint64_t bytes;
    };
    std::deque<Sample> m_samples;  // body bytes taken, over the last window
};
