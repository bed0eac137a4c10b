/*
 * Writes one transfer's status as a line of text and estimates its speed from timed byte counts.
 * The two parts share no state: the caller feeds samples to CTransferRate, reads the speed and
 * whether it is steady, and passes the figures to FormatStatusLine, which leaves out what is not
 * known. Samples are queued oldest first, and neither time nor bytes may fall from one to the
 * next.
 */
#include "ui/status_line.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "system/translate.h"

namespace {

constexpr std::int64_t kWindowMillis = 4000;  // the speed is averaged over this much
constexpr std::int64_t kMinimumMillis = 1000;
constexpr double kSteadyRatio = 1.5;  // halves further apart than this are not steady yet

const char* const kSeparator = " \u00b7 ";

// A format with one number ignores b. The result is cut at 63 characters, so translated formats
// must stay short.
std::string Printed(const char* format, double a, double b = 0) {
    char text[64];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// Sizes in decimal units, as the desktop's file managers show them; one decimal.
std::string Amount(std::int64_t bytes, std::int64_t of) {
    // The larger figure picks the unit for both: 300,000,000 of 2,000,000,000 bytes reads "0.3 of
    // 2.0 GB".
    const bool giga = std::max(bytes, of) >= 1000LL * 1000 * 1000;
    const double unit = giga ? 1e9 : 1e6;
    const char* name = giga ? "GB" : "MB";
    if (of <= 0) {
        return Printed("%.1f ", bytes / unit) + name;
    }
    return Printed(Translated(QT_TRANSLATE_NOOP("Plumwick", "%.1f of %.1f ")), bytes / unit,
                   of / unit) +
           name;
}

std::string Speed(double bytesPerSecond) {
    if (bytesPerSecond >= 1e6) {
        return Printed("%.1f MB/s", bytesPerSecond / 1e6);
    }
    // At least 1, so a slow transfer does not read as stopped: 400 bytes per second rounds to 0
    // and is shown as 1 kB/s.
    return Printed("%.0f kB/s", std::max(1.0, std::round(bytesPerSecond / 1e3)));
}

std::string TimeLeft(double seconds) {
    // Rounding up comes before the unit is chosen: 59.2 becomes 60 and reads "about 1 min left",
    // not 60 s.
    const double whole = std::max(1.0, std::ceil(seconds));
    if (whole < 60) {
        return Printed(Translated(QT_TRANSLATE_NOOP("Plumwick", "about %.0f s left")), whole);
    }
    if (whole < 3600) {
        return Printed(Translated(QT_TRANSLATE_NOOP("Plumwick", "about %.0f min left")),
                       std::round(whole / 60));
    }
    return Printed(Translated(QT_TRANSLATE_NOOP("Plumwick", "about %.0f h left")),
                   std::round(whole / 3600));
}

}  // namespace

std::string FormatStatusLine(const TransferStatus& status, double bytesPerSecond,
                             double secondsLeft) {
    if (status.ordinal <= 0) {
        return {};
    }
    std::string line = std::to_string(status.ordinal) +
                       Translated(QT_TRANSLATE_NOOP("Plumwick", " of ")) +
                       std::to_string(status.count);
    line += kSeparator + Amount(status.bytes, status.expected);
    if (bytesPerSecond > 0) {
        line += kSeparator + Speed(bytesPerSecond);
        if (secondsLeft >= 0 && status.expected > 0) {
            line += kSeparator + TimeLeft(secondsLeft);
        }
    }
    return line;
}

void CTransferRate::Sample(std::int64_t millis, std::int64_t bytes) {
    if (!m_samples.empty() &&
        (millis < m_samples.back().millis || bytes < m_samples.back().bytes)) {
        m_samples.clear();  // a restart from zero: the old figures say nothing of the new
    }
    m_samples.push_back({millis, bytes});
    // The oldest sample goes only when the second is itself 4 s old. With samples at 0, 1, 4 and 5
    // s the first is dropped, and 1 to 5 s still spans the full window.
    while (m_samples.size() > 2 && millis - m_samples[1].millis >= kWindowMillis) {
        m_samples.pop_front();
    }
}

double CTransferRate::RateBetween(const Sample_& from, const Sample_& to) const {
    const std::int64_t span = to.millis - from.millis;
    return span > 0 ? static_cast<double>(to.bytes - from.bytes) * 1000.0 / span : 0.0;
}

double CTransferRate::BytesPerSecond() const {
    if (m_samples.size() < 2 ||
        m_samples.back().millis - m_samples.front().millis < kMinimumMillis) {
        return 0;
    }
    return RateBetween(m_samples.front(), m_samples.back());
}

bool CTransferRate::Steady() const {
    if (m_samples.size() < 3 ||
        m_samples.back().millis - m_samples.front().millis < kWindowMillis * 3 / 4) {
        return false;
    }
    const std::int64_t middle = (m_samples.front().millis + m_samples.back().millis) / 2;
    // The split stays off both ends, so each half has a start and an end. Samples at 0, 1000, 2500
    // and 4000 ms have their middle at 2000 and split at 2500.
    std::size_t split = 1;
    while (split + 1 < m_samples.size() && m_samples[split].millis < middle) {
        ++split;
    }
    const double older = RateBetween(m_samples.front(), m_samples[split]);
    const double newer = RateBetween(m_samples[split], m_samples.back());
    // A half in which nothing arrived is not steady, and the division below needs both rates above
    // zero.
    if (older <= 0 || newer <= 0) {
        return false;
    }
    // 3.0 against 2.0 MB/s is 1.5 and passes; 3.2 against 2.0 is 1.6 and does not.
    return std::max(older, newer) / std::min(older, newer) <= kSteadyRatio;
}
