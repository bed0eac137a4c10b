#include "ui/status_line.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "system/text_forms.h"
#include "system/translate.h"

namespace {

constexpr std::int64_t kWindowMillis = 4000;  // the speed is averaged over this much
constexpr std::int64_t kMinimumMillis = 1000;
constexpr double kSteadyRatio = 1.5;  // halves further apart than this are not steady yet

const char* const kSeparator = " \u00b7 ";

// Sizes keep one decimal, so the figure moves steadily; below a megabyte a speed needs none.
std::string Amount(std::int64_t bytes, std::int64_t of) {
    if (of <= 0) {
        return LocalDataSize(bytes, 1);
    }
    return Substituted(Translated(QT_TRANSLATE_NOOP("Plumwick", "%1 of %2")),
                       {LocalDataSize(bytes, 1), LocalDataSize(of, 1)});
}

std::string Speed(double bytesPerSecond) {
    const auto whole = static_cast<std::int64_t>(std::llround(bytesPerSecond));
    return Substituted(Translated(QT_TRANSLATE_NOOP("Plumwick", "%1/s")),
                       {LocalDataSize(whole, whole >= 1'000'000 ? 1 : 0)});
}

std::string TimeLeft(double seconds) {
    const double whole = std::max(1.0, std::ceil(seconds));
    const char* text = QT_TRANSLATE_NOOP("Plumwick", "about %1 s left");
    double count = whole;
    if (whole >= 3600) {
        text = QT_TRANSLATE_NOOP("Plumwick", "about %1 h left");
        count = std::round(whole / 3600);
    } else if (whole >= 60) {
        text = QT_TRANSLATE_NOOP("Plumwick", "about %1 min left");
        count = std::round(whole / 60);
    }
    return Substituted(Translated(text), {std::to_string(static_cast<std::int64_t>(count))});
}

std::string Waiting(int waitMs) {
    const std::int64_t seconds = std::max<std::int64_t>(1, (std::int64_t{waitMs} + 999) / 1000);
    return std::string(Translated(QT_TRANSLATE_NOOP("Plumwick", "waiting for the network"))) +
           kSeparator +
           Substituted(Translated(QT_TRANSLATE_NOOP("Plumwick", "next try in %1 s")),
                       {std::to_string(seconds)});
}

}  // namespace

std::string FormatStatusLine(const TransferStatus& status, double bytesPerSecond,
                             double secondsLeft) {
    if (status.ordinal <= 0) {
        return status.waitMs > 0 ? Waiting(status.waitMs) : std::string();
    }
    std::string line = Substituted(Translated(QT_TRANSLATE_NOOP("Plumwick", "%1 of %2")),
                                   {std::to_string(status.ordinal), std::to_string(status.count)});
    line += kSeparator + Amount(status.bytes, status.expected);
    if (status.waitMs > 0) {
        return line + kSeparator + Waiting(status.waitMs);
    }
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
