#include "system/inet_pace.h"

#include <curl/curl.h>

#include <algorithm>
#include <string>

#include "system/inet.h"

namespace {

// A reader with no bytes hears so this long after its last ones, once: it can write out what it
// gathered. Until bytes come again, the wait looks at the pace only this often.
constexpr std::chrono::milliseconds kHandOutEvery{250};
constexpr std::chrono::milliseconds kQuietLookEvery{1000};

}  // namespace

void TransferPace::SetLimits(std::chrono::milliseconds idle, std::chrono::milliseconds window,
                             std::uint64_t rate) {
    m_idle = idle;
    m_window = window;
    m_rate = rate;
}

void TransferPace::ShortenIdleTo(std::chrono::milliseconds most) {
    m_idle = m_idle.count() > 0 ? std::min(m_idle, most) : most;
}

void TransferPace::BodyReadFromNow() {
    m_lastByte = m_lastHandOut = Clock::now();
    m_quietHandedOut = false;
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
    while (m_samples.size() > 1 && m_samples[1].at <= now - m_window) {
        m_samples.pop_front();
    }
    const Sample& oldest = m_samples.front();
    const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(now - oldest.at);
    if (span < m_window) {
        return;
    }
    const std::uint64_t bytes = bodyBytes - oldest.bytes;
    if (bytes * 1000 < m_rate * static_cast<std::uint64_t>(span.count())) {
        throw CInternetException(static_cast<DWORD>(CURLE_OPERATION_TIMEDOUT),
                                 "the body stalled: " + std::to_string(bytes) +
                                     " bytes received in the last " + std::to_string(span.count()) +
                                     " ms, less than " + std::to_string(m_rate) + " bytes a second",
                                 InternetError::Stalled);
    }
}

bool TransferPace::HandOutDue(int& waitMs) {
    if (m_quietHandedOut) {
        // Nothing more to write out; a stall still shows in time.
        auto look = kQuietLookEvery;
        if (m_idle.count() > 0) {
            look = std::clamp(m_idle / 4, std::chrono::milliseconds{1}, kQuietLookEvery);
        }
        waitMs = static_cast<int>(look.count());
        return false;
    }
    const auto now = Clock::now();
    const auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_lastHandOut);
    if (quiet < kHandOutEvery) {
        waitMs = std::max(1, static_cast<int>((kHandOutEvery - quiet).count()));
        return false;
    }
    m_lastHandOut = now;
    m_quietHandedOut = true;
    waitMs = static_cast<int>(kHandOutEvery.count());
    return true;
}
