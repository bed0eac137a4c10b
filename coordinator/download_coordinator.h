// Drives one run: the list transfer, then each missing installer in list order, one at a time;
// the exit question and the clean-up of the downloaded files. It reaches the screen only through
// IDownloadView, so the whole run works without a window.
#pragma once

#include <map>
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
    // The running transfer waits for its next try, or (a wait of 0) goes on.
    LRESULT OnTransferWaiting(const TransferWaitingNotice& notice);
    // "Install now!" for a record, or "Skip Install" (which changes nothing).
    LRESULT OnInstallResult(bool installNow, int index);
    // Asks when transfers remain, then cleans up; true when the window may end. A request made
    // while the question is open is folded into it: false, and no second question. So is the
    // answer to a question during which the session ended: that has cleaned up already.
    bool RequestExit();
    // The session ends: the clean-up of a confirmed exit, without a question; once.
    void LeaveWithoutAsking();

    // The user asks for a failed record again: it is `Waiting` and runs after the current
    // transfer, or at once when none runs. False when the record is not `Failed`, or the program
    // is leaving.
    bool RetryRecord(int index);
    // The user asks for a list that failed or was refused again: it is fetched as at the start.
    // False when the list loaded, is still on its way, or the program is leaving.
    bool RetryList();
    // How the last transfer of a record, or of the list (LIST_INDEX), ended; completed when none
    // ended yet.
    TransferOutcome LastOutcome(int index) const;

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
    static constexpr int kNoTransfer = LIST_INDEX - 1;
    int m_running = kNoTransfer;                // the transfer under way; below LIST_INDEX: none
    std::map<int, TransferOutcome> m_outcomes;  // by record index, and LIST_INDEX
};
