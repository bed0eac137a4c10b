#include "ui/desktop_report.h"

#include <string>
#include <utility>

#include "windowing/desktop.h"

// Notifications only while the user is elsewhere: the window itself says all of it already.
void ReportInstallerReady(const char* title, std::function<void()> showPrompt) {
    if (IsProgramActive()) {
        return;
    }
    const std::string summary = std::string(title) + " is ready to install";
    ShowDesktopNotification(summary.c_str(), "", "Show", std::move(showPrompt));
}

void ReportRunEnded(int failed) {
    if (IsProgramActive()) {
        return;
    }
    const std::string summary = failed == 0   ? std::string("All games are downloaded")
                                : failed == 1 ? std::string("1 download failed")
                                              : std::to_string(failed) + " downloads failed";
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
    SetTaskbarProgress(progress, status.expected > 0, status.count - status.ordinal + 1);
}
