// Drives one run: the list transfer, then each missing installer in list order, one at a time;
// the exit question and the clean-up of the downloaded files. It reaches the screen only through
// IDownloadView, so the whole run works without a window.
#pragma once

#include <utility>

#include "coordinator/download_view.h"
#include "coordinator/run_state.h"
#include "system/types.h"
#include "transfer/stop_flag.h"
#include "transfer/transfer_options.h"
// The workers' notices, which the coordinator handles once the window has decoded them.
#include "transfer/transfer_notices.h"

class CDownloadCoordinator {
  public:
    explicit CDownloadCoordinator(IDownloadView& view) : m_view(view) {}

    // Where the workers' notices go; set before StartRun.
    void SetNoticePoster(const CTransferNoticePoster& notices) { m_notices = notices; }
    // What every worker of the run is handed; the defaults unless set.
    void SetTransferOptions(TransferOptions options) { m_options = std::move(options); }

    void StartRun();
    LRESULT OnTransferDone(const TransferDoneNotice& notice);
    LRESULT OnTransferProgress(const TransferProgressNotice& notice);
    LRESULT OnTransferBytes(const TransferBytesNotice& notice);
    // "Install now!" for a record, or "Skip Install" (which changes nothing).
    LRESULT OnInstallResult(bool installNow, int index);
    // Asks when transfers remain, then cleans up; true when the window may end. A request made
    // while the question is open is folded into it: false, and no second question. So is the
    // answer to a question during which the session ended: that has cleaned up already.
    bool RequestExit();
    // The session ends: the clean-up of a confirmed exit, without a question; once.
    void LeaveWithoutAsking();

    const RunState& State() const { return m_state; }

  private:
    void StartNextTransfer();
    void StartWorker(int index);
    void CleanUp();

    IDownloadView& m_view;
    CTransferNoticePoster m_notices;
    TransferOptions m_options;
    RunState m_state;
    bool m_cleaningUp = false;  // from the clean-up on, notices change nothing
    bool m_asking = false;      // the exit question is open
    int m_started = 0;          // installers started this run
};
