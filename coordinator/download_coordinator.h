// Drives one run: the list transfer, then each missing installer in list order, one at a time;
// the exit question and the clean-up of the downloaded files. It reaches the screen only through
// IDownloadView, so the whole run works without a window.
#pragma once

#include "coordinator/download_view.h"
#include "coordinator/flags.h"
#include "platform/types.h"

class CDownloadCoordinator {
  public:
    explicit CDownloadCoordinator(IDownloadView& view) : m_view(view) {}

    // The window that receives the workers' notices; set before StartRun.
    void SetNotifyWindow(HWND notifyWindow) { m_notifyWindow = notifyWindow; }

    void StartRun();
    // `outcome` is the done notice's lParam: TRANSFER_COMPLETED or TRANSFER_FAILED.
    LRESULT OnTransferDone(int index, LPARAM outcome);
    LRESULT OnTransferProgress(int percent, int scale);
    LRESULT OnInstallResult(int outcome, int index);
    // Asks when transfers remain, then cleans up; true when the window may end.
    bool RequestExit();

  private:
    void StartNextTransfer();
    void StartWorker(int index);
    void CleanUp();

    IDownloadView& m_view;
    HWND m_notifyWindow = nullptr;
    bool m_cleaningUp = false;  // from the clean-up on, notices change nothing
};
