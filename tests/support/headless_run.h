// The download run without a window: a view that records every call, and a coordinator whose
// notices arrive at a notice window of the layer, as the main window would pass them on.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/game_list.h"
#include "coordinator/download_coordinator.h"
#include "coordinator/download_view.h"
#include "system/messages.h"
#include "tests/support/notice_receiver.h"
#include "transfer/stop_flag.h"
#include "transfer/transfer_notices.h"
#include "ui/install_notice.h"

// A fresh catalogue and stop flag, as at program start, for a test that runs in a process of its
// own or after another one. (The run state is the coordinator's and starts fresh with it.)
inline void ResetRunState() {
    g_gameList = CGameList();
    g_stopRequested = false;
}

class RecordingView : public IDownloadView {
  public:
    void RefreshList() override {
        Record("RefreshList");
        g_gameList.RefreshAllTexts();
        if (onRefresh) {
            onRefresh();
        }
    }
    void SelectLine(int index) override { Record("SelectLine(" + std::to_string(index) + ")"); }
    void SetProgress(int position) override {
        progress.push_back(position);
        Record("SetProgress(" + std::to_string(position) + ")");
    }
    void HideProgress() override { Record("HideProgress"); }
    bool AskYesNo(const char* text, const char* caption) override {
        Record(std::string("AskYesNo(") + text + "|" + caption + ")");
        return answer;
    }
    void ShowListProblem(ListProblem problem) override {
        Record("ShowListProblem(" + std::to_string(static_cast<int>(problem)) + ")");
    }
    void OpenInstallPrompt(int index) override {
        prompts.push_back(index);
        Record("OpenInstallPrompt(" + std::to_string(index) + ")");
    }

    // Kept apart from the calls: how often they come depends on how the bytes arrive.
    void ShowTransferStatus(const TransferStatus& status) override { statuses.push_back(status); }
    void RunEnded(int failed) override { runEnds.push_back(failed); }

    // The calls without the progress ones, which depend on how the bytes arrive.
    std::vector<std::string> Steps() const {
        std::vector<std::string> steps;
        for (const std::string& call : calls) {
            if (call.rfind("SetProgress(", 0) != 0 || call == "SetProgress(0)") {
                steps.push_back(call);
            }
        }
        return steps;
    }

    std::vector<std::string> calls;
    std::vector<int> progress;
    std::vector<int> prompts;  // the records a prompt was opened for, in order
    std::vector<TransferStatus> statuses;
    std::vector<int> runEnds;  // RunEnded's counts of failures
    int mostDownloading = 0;
    bool answer = false;
    std::function<void()> onRefresh;

  private:
    void Record(std::string call) {
        int downloading = 0;
        for (const GameRecord& record : g_gameList.records) {
            downloading += record.state == Downloading;
        }
        mostDownloading = std::max(mostDownloading, downloading);
        calls.push_back(std::move(call));
    }
};

struct HeadlessRun {
    HeadlessRun() { coordinator.SetNoticePoster(CTransferNoticePoster(window.GetSafeHwnd())); }

    bool AllDone() const { return coordinator.State().allDone; }
    bool ListLoaded() const { return coordinator.State().listLoaded; }

    RecordingView view;
    CDownloadCoordinator coordinator{view};
    NoticeReceiver window{[this](UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        switch (message) {
            case WM_TRANSFER_DONE:
                return coordinator.OnTransferDone(DecodeTransferDone(wParam, lParam));
            case WM_TRANSFER_PROGRESS:
                return coordinator.OnTransferProgress(DecodeTransferProgress(wParam, lParam));
            case WM_TRANSFER_BYTES:
                return coordinator.OnTransferBytes(DecodeTransferBytes(wParam, lParam));
            case WM_INSTALL_RESULT: {
                const InstallResultNotice notice = DecodeInstallResult(wParam, lParam);
                return coordinator.OnInstallResult(notice.installNow, notice.index);
            }
            default:
                return 0;
        }
    }};
};
