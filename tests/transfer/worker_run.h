// Running the transfer worker the way the coordinator does, with a notice window standing in for
// the main window, and reading back what it posted.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "catalogue/game_list.h"
#include "system/messages.h"
#include "system/thread.h"
#include "tests/support/notice_receiver.h"
#include "tests/support/quick_options.h"
#include "tests/support/scratch.h"
#include "transfer/testthread.h"
#include "transfer/transfer_job.h"
#include "transfer/transfer_notices.h"

// The done notice's outcome as the window decodes it, in three classes: completed, failed, and
// failed for passing the job's bound.
constexpr LPARAM TRANSFER_COMPLETED = 0;
constexpr LPARAM TRANSFER_FAILED = 1;
constexpr LPARAM TRANSFER_TOO_LARGE = 2;

inline LPARAM OutcomeClass(const TransferOutcome& outcome) {
    if (outcome.IsCompleted()) {
        return TRANSFER_COMPLETED;
    }
    return outcome.cause == FailureCause::TooLarge ? TRANSFER_TOO_LARGE : TRANSFER_FAILED;
}

struct Notice {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// The main window's side: records every notice a worker posts.
class NoticeLog {
  public:
    NoticeLog()
        : m_window([this](UINT message, WPARAM wParam, LPARAM lParam) {
              notices.push_back({message, wParam, lParam});
              if (message == WM_TRANSFER_PROGRESS && onProgress) {
                  onProgress(static_cast<int>(wParam));
              }
              return LRESULT{0};
          }) {}

    HWND Hwnd() const { return m_window.GetSafeHwnd(); }

    std::vector<int> Percents() const {
        std::vector<int> percents;
        for (const Notice& notice : notices) {
            if (notice.message == WM_TRANSFER_PROGRESS) {
                percents.push_back(static_cast<int>(static_cast<std::intptr_t>(notice.wParam)));
            }
        }
        return percents;
    }

    // Every run ends with exactly one done notice for its index, after all progress; gives its
    // outcome, or -1 when the run broke that rule.
    LPARAM Outcome(int index) const {
        int done = 0;
        for (const Notice& notice : notices) {
            EXPECT_TRUE(notice.message == WM_TRANSFER_DONE || notice.message == WM_TRANSFER_BYTES ||
                        notice.message == WM_TRANSFER_WAITING ||
                        (notice.message == WM_TRANSFER_PROGRESS && notice.lParam == 100))
                << std::hex << notice.message;
            done += notice.message == WM_TRANSFER_DONE ? 1 : 0;
        }
        EXPECT_EQ(done, 1);
        if (done != 1 || notices.back().message != WM_TRANSFER_DONE) {
            ADD_FAILURE() << "the done notice is not the last one";
            return -1;
        }
        EXPECT_EQ(static_cast<int>(static_cast<std::intptr_t>(notices.back().wParam)), index);
        return OutcomeClass(
            DecodeTransferDone(notices.back().wParam, notices.back().lParam).outcome);
    }

    std::vector<Notice> notices;
    std::function<void(int)> onProgress;

  private:
    NoticeReceiver m_window;
};

// Handles notices until no worker runs; `tick` runs between rounds. False on time-out.
inline bool PumpUntilWorkersEnd(int timeoutMs = 60000, const std::function<void()>& tick = {}) {
    QElapsedTimer timer;
    timer.start();
    while (CWinThread::RunningThreads() > 0) {
        QCoreApplication::processEvents();
        if (tick) {
            tick();
        }
        if (timer.elapsed() > timeoutMs) {
            ADD_FAILURE() << "the worker did not end";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    QCoreApplication::processEvents();  // whatever it posted last
    return true;
}

// Everything written to stderr while it lives.
class StderrCapture {
  public:
    explicit StderrCapture(const std::string& path) : m_path(path) {
        std::fflush(stderr);
        m_saved = dup(2);
        int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(file, 2);
        close(file);
    }
    ~StderrCapture() { End(); }
    std::string End() {
        if (m_saved >= 0) {
            std::fflush(stderr);
            dup2(m_saved, 2);
            close(m_saved);
            m_saved = -1;
        }
        return ReadFile(m_path);
    }

  private:
    std::string m_path;
    int m_saved = -1;
};

// Starts a worker on `job` as the coordinator would.
inline bool StartJob(NoticeLog& log, TransferJob job,
                     const TransferOptions& options = QuickTransferOptions()) {
    auto* worker = new testthread(log.Hwnd(), std::move(job), options);
    if (!worker->CreateThread(0, 0, nullptr)) {
        delete worker;
        return false;
    }
    return true;
}

// Starts a worker as the coordinator does, with the job for the list or for the record.
inline bool StartWorker(NoticeLog& log, int index,
                        const TransferOptions& options = QuickTransferOptions()) {
    return StartJob(
        log, index == LIST_INDEX ? ListTransferJob() : InstallerTransferJob(g_gameList[index]),
        options);
}

// Starts a worker and handles notices until its thread has ended.
inline bool RunWorker(NoticeLog& log, int index,
                      const TransferOptions& options = QuickTransferOptions(),
                      int timeoutMs = 60000) {
    return StartWorker(log, index, options) && PumpUntilWorkersEnd(timeoutMs);
}

inline void SetRecord(int index, const std::string& url, const std::string& file, int sizeKb) {
    GameRecord& record = g_gameList[index];
    std::snprintf(record.url, sizeof record.url, "%s", url.c_str());
    std::snprintf(record.installerFile, sizeof record.installerFile, "%s", file.c_str());
    record.sizeKb = sizeKb;
    record.state = Downloading;
}
