/*
 * Judges a transfer by a steady clock and throws once it is too slow. Check drives it: the idle
 * test measures from the last byte's time, then, in the body, CheckSpeed compares the byte count
 * with an older sample. Limits start at zero, which switches both tests off until they are set.
 */
#include "system/inet_pace.h"

#include <curl/curl.h>

#include <algorithm>
#include <string>

#include "system/inet.h"

namespace {

// While the network is quiet the pace is looked at this often: a stall still shows in time.
constexpr std::chrono::milliseconds kLookEvery{1000};

}  // namespace

void TransferPace::SetLimits(std::chrono::milliseconds idle, std::chrono::milliseconds window,
                             std::uint64_t rate) {
    m_idle = idle;
    m_window = window;
    m_rate = rate;
}

void TransferPace::ShortenIdleTo(std::chrono::milliseconds most) {
    // Zero means no idle limit, so a plain minimum would keep the test off; `most` is then taken
    // as it is.
    m_idle = m_idle.count() > 0 ? std::min(m_idle, most) : most;
}

void TransferPace::BodyReadFromNow() {
    m_lastByte = Clock::now();
    m_quietOwed = false;
    // Samples from before the reader's pause would stretch the span and make the speed look too
    // low.
    m_samples.clear();
}

void TransferPace::Check(bool connected, bool inBody, std::uint64_t bodyBytes) {
    const auto now = Clock::now();
    if (!connected) {
        m_lastByte = now;
        return;
    }
    if (m_idle.count() > 0 && now - m_lastByte > m_idle) {
        throw CInternetException(static_cast<DWORD>(CURLE_OPERATION_TIMEDOUT),
                                 std::string(inBody ? "the body stalled: " : "") +
                                     "no data received for " + std::to_string(m_idle.count()) +
                                     " ms",
                                 inBody ? InternetError::Stalled : InternetError::TimedOut);
    }
    if (inBody) {
        CheckSpeed(now, bodyBytes);
    }
}

void TransferPace::CheckSpeed(Clock::time_point now, std::uint64_t bodyBytes) {
    if (m_window.count() <= 0 || m_rate == 0) {
        return;
    }
    // Samples a tenth of the window apart; the oldest kept is the last one a window old.
    if (m_samples.empty() || now - m_samples.back().at >= m_window / 10) {
        m_samples.push_back({now, bodyBytes});
    }
    // Dropping stops while the front is still at least a window old: with samples at 0, 6 and 12 s
    // and a 60 s window, the one at 0 goes at 66 s.
    while (m_samples.size() > 1 && m_samples[1].at <= now - m_window) {
        m_samples.pop_front();
    }
    const Sample& oldest = m_samples.front();
    const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(now - oldest.at);
    if (span < m_window) {
        return;
    }
    const std::uint64_t bytes = bodyBytes - oldest.bytes;
    // Multiplied out to avoid rounding: at 512 bytes a second over 60000 ms, 30720 bytes pass and
    // 30719 throw.
    if (bytes * 1000 < m_rate * static_cast<std::uint64_t>(span.count())) {
        throw CInternetException(static_cast<DWORD>(CURLE_OPERATION_TIMEDOUT),
                                 "the body stalled: " + std::to_string(bytes) +
                                     " bytes received in the last " + std::to_string(span.count()) +
                                     " ms, less than " + std::to_string(m_rate) + " bytes a second",
                                 InternetError::Stalled);
    }
}

int TransferPace::LookEveryMs() const {
    auto look = kLookEvery;
    if (m_idle.count() > 0) {
        // An idle limit of 2000 ms gives 500; the floor of 1 keeps a tiny limit from giving a wait
        // of zero.
        look = std::clamp(m_idle / 4, std::chrono::milliseconds{1}, kLookEvery);
    }
    return static_cast<int>(look.count());
}
