#include "ui/desktop_report.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "catalogue/game_list.h"
#include "system/translate.h"
#include "windowing/desktop.h"
#include "windowing/power.h"

namespace {

struct ReadyNotice {
    NotificationKey key = 0;
    std::string title;
    std::function<void(const std::string&)> showPrompt;
};

std::map<int, ReadyNotice> g_ready;  // by record index, while up
int g_lastReady = -1;

// The run as the taskbar shows it; the bytes of the transfers done are counted as they ended.
struct RunProgress {
    bool running = false;
    int ordinal = 0;
    std::int64_t doneBytes = 0;
    std::int64_t lastBytes = 0;
    double shown = 0;  // never lowered: a size learnt late must not make the bar go back
};
RunProgress g_run;

std::string ReadyText(const std::string& title) {
    return Substituted(Translated(QT_TRANSLATE_NOOP("Plumwick", "%1 is ready to install")),
                       {title});
}

void StartRun() {
    g_run = RunProgress{};
    g_run.running = true;
    KeepSystemAwake(true);
}

void EndRun() {
    g_run.running = false;
    SetTaskbarProgress(0, false, 0);
    KeepSystemAwake(false);
}

}  // namespace

// Notifications only while the user is elsewhere: the window itself says all of it already.
void ReportInstallerReady(int index, const char* title,
                          std::function<void(const std::string&)> showPrompt) {
    if (IsProgramActive()) {
        return;
    }
    ReadyNotice& notice = g_ready[index];
    notice.title = title;
    notice.showPrompt = std::move(showPrompt);
    notice.key = ShowDesktopNotification(
        {ReadyText(notice.title), "", Translated(QT_TRANSLATE_NOOP("Plumwick", "Show")),
         notice.showPrompt},
        notice.key);
    g_lastReady = index;
}

void ReportPromptAnswered(int index) {
    auto found = g_ready.find(index);
    if (found != g_ready.end()) {
        CloseDesktopNotification(found->second.key);
        g_ready.erase(found);
    }
}

void ReportRunEnded(int failed) {
    if (IsProgramActive()) {
        return;
    }
    DesktopNotice summary;
    summary.summary =
        failed == 0
            ? std::string(Translated(QT_TRANSLATE_NOOP("Plumwick", "All games are downloaded")))
        : failed == 1
            ? std::string(Translated(QT_TRANSLATE_NOOP("Plumwick", "1 download failed")))
            : Substituted(Translated(QT_TRANSLATE_NOOP("Plumwick", "%1 downloads failed")),
                          {std::to_string(failed)});
    // One notice where two would come moments apart: the last ready one becomes the summary.
    NotificationKey replaces = 0;
    auto last = g_ready.find(g_lastReady);
    if (last != g_ready.end()) {
        summary.body = ReadyText(last->second.title);
        summary.actionLabel = Translated(QT_TRANSLATE_NOOP("Plumwick", "Show"));
        summary.onAction = last->second.showPrompt;
        replaces = last->second.key;
    }
    const NotificationKey key = ShowDesktopNotification(std::move(summary), replaces);
    if (last != g_ready.end()) {
        last->second.key = key;  // answering that prompt takes the summary back too
    }
}

void ReportTaskbarProgress(const TransferStatus& status) {
    if (status.ordinal <= 0) {
        g_run.doneBytes += g_run.ordinal > 0 ? g_run.lastBytes : 0;
        g_run.ordinal = 0;
        g_run.lastBytes = 0;
        if (g_gameList.FindFirstWaiting() < 0 && g_run.running) {
            EndRun();
        } else if (!g_run.running) {
            SetTaskbarProgress(0, false, 0);
        }
        return;  // between two files the bar and the count stay as they are
    }
    if (!g_run.running) {
        StartRun();
    }
    g_run.ordinal = status.ordinal;
    g_run.lastBytes = status.bytes;
    const std::int64_t done = g_run.doneBytes + status.bytes;
    const std::int64_t known =
        g_run.doneBytes + std::max(status.expected, status.bytes) + status.listedToCome;
    if (known > 0) {
        g_run.shown = std::max(g_run.shown, static_cast<double>(done) / static_cast<double>(known));
    }
    SetTaskbarProgress(g_run.shown, known > 0, status.count - status.ordinal + 1);
}

void ReportProgramEnding() {
    CloseAllDesktopNotifications();
    g_ready.clear();
    if (g_run.running) {
        EndRun();
    }
}
