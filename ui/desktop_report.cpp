/*
 * Turns events of a run into desktop signals: notifications, which are dropped while the program
 * is active, and taskbar progress, which is passed on either way. Nothing is remembered between
 * calls, so the caller decides when to report.
 */
#include "ui/desktop_report.h"

#include <string>
#include <utility>

#include "system/translate.h"
#include "windowing/desktop.h"

// Notifications only while the user is elsewhere: the window itself says all of it already.
void ReportInstallerReady(const char* title, std::function<void()> showPrompt) {
    if (IsProgramActive()) {
        return;
    }
    const std::string summary = Substituted(
        Translated(QT_TRANSLATE_NOOP("Plumwick", "%1 is ready to install")), {std::string(title)});
    ShowDesktopNotification(summary.c_str(), "", Translated(QT_TRANSLATE_NOOP("Plumwick", "Show")),
                            std::move(showPrompt));
}

void ReportRunEnded(int failed) {
    if (IsProgramActive()) {
        return;
    }
    // One failure has its own sentence because the %1 text is a plural.
    const std::string summary =
        failed == 0
            ? std::string(Translated(QT_TRANSLATE_NOOP("Plumwick", "All games are downloaded")))
        : failed == 1
            ? std::string(Translated(QT_TRANSLATE_NOOP("Plumwick", "1 download failed")))
            : Substituted(Translated(QT_TRANSLATE_NOOP("Plumwick", "%1 downloads failed")),
                          {std::to_string(failed)});
    ShowDesktopNotification(summary.c_str(), "", nullptr, nullptr);
}

void ReportTaskbarProgress(const TransferStatus& status) {
    if (status.ordinal <= 0) {
        SetTaskbarProgress(0, false, 0);
        return;
    }
    const double progress = status.expected > 0 ? static_cast<double>(status.bytes) /
                                                      static_cast<double>(status.expected)
                                                : 0.0;
    // The count includes the current transfer: ordinal 2 of 4 gives 4 - 2 + 1 = 3. An unknown size
    // passes false with a progress of 0.
    SetTaskbarProgress(progress, status.expected > 0, status.count - status.ordinal + 1);
}
