#include "coordinator/download_coordinator.h"

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "catalogue/game_list.h"
#include "catalogue/list_signature.h"
#include "catalogue/pinned_keys.h"
#include "catalogue/stored_files.h"
#include "system/files.h"
#include "system/sync.h"
#include "system/translate.h"
#include "transfer/testthread.h"
#include "transfer/transfer_job.h"

namespace {

bool IsRecordIndex(int index) {
    return index >= 0 && index < MAX_GAMES;
}

// What the list says the installers still waiting weigh, where it says it.
std::int64_t ListedBytesWaiting() {
    std::int64_t bytes = 0;
    for (const GameRecord& record : g_gameList.records) {
        if (record.state == Waiting) {
            bytes += ListedBytes(record.sizeKb);
        }
    }
    return bytes;
}

}  // namespace

void CDownloadCoordinator::StartRun() {
    m_state.listLoaded = false;
    m_state.listProblem = ListProblem::None;
    m_state.transfersInRun = 0;
    m_state.transfersFailed = 0;
    m_state.transfer = TransferStatus{};
    m_started = 0;
    StartWorker(LIST_INDEX);
    m_state.allDone = false;
}

LRESULT CDownloadCoordinator::OnTransferDone(const TransferDoneNotice& notice) {
    if (m_cleaningUp) {
        return 0;
    }
    const int index = notice.index;
    const bool failed = !notice.outcome.IsCompleted();
    m_running = kNoTransfer;
    m_outcomes[index] = notice.outcome;
    if (!m_state.listLoaded) {
        if (m_state.transfer.waitMs != 0) {
            m_state.transfer.waitMs = 0;  // the list waited: its wait has ended
            m_view.ShowTransferStatus(m_state.transfer);
        }
        // The first done notice is the list's: it is the only transfer before the list is loaded.
        if (failed) {
            m_state.listProblem = notice.outcome.cause == FailureCause::TooLarge
                                      ? ListProblem::TooLarge
                                      : ListProblem::NotDownloaded;
        }
        // With a key pinned, only the list the publisher signed for this game is read.
        ListCheck check;
        const std::string game = ThisGameName();
        if (!failed && ListKeysPinned()) {
            check = CheckListFile(game);
            m_state.listProblem = check.problem;
        }
        if (m_state.listProblem == ListProblem::None) {
            m_state.listLoaded = true;
            g_gameList.LoadListFile();
            if (ListKeysPinned()) {
                RememberAcceptedSeq(game, check.seq);
            }
            m_state.transfersInRun = 0;
            for (const GameRecord& record : g_gameList.records) {
                m_state.transfersInRun += record.state == Waiting ? 1 : 0;
            }
            m_view.RefreshList();
        } else {
            m_view.ShowListProblem(m_state.listProblem);
        }
        // A failed or refused list loads nothing, neither a stale file nor an error page; the
        // instruction lines stay to tell the user what to check.
        StartNextTransfer();
        return 0;
    }
    if (!IsRecordIndex(index)) {
        return 0;
    }
    g_gameList[index].state = failed ? Failed : Ready;
    m_state.transfersFailed += failed ? 1 : 0;
    m_state.transfer = TransferStatus{};
    m_view.ShowTransferStatus(m_state.transfer);
    m_view.RefreshList();
    if (!failed) {
        m_view.OpenInstallPrompt(index);
    }
    StartNextTransfer();
    return 0;
}

void CDownloadCoordinator::StartNextTransfer() {
    int next = g_gameList.FindFirstWaiting();
    if (next >= 0) {
        g_gameList[next].state = Downloading;
        m_view.RefreshList();
        // The list's size until the answer tells its own, as the progress figure takes it.
        const std::int64_t expected = ListedBytes(g_gameList[next].sizeKb);
        m_state.transfer = {++m_started, m_state.transfersInRun, 0, expected,
                            0,           ListedBytesWaiting()};
        m_view.ShowTransferStatus(m_state.transfer);
        StartWorker(next);
        m_view.SelectLine(next);
        return;
    }
    m_view.SetProgress(0);
    m_view.HideProgress();
    m_state.allDone = true;
    if (m_state.listLoaded && m_state.transfersInRun > 0) {
        m_view.RunEnded(m_state.transfersFailed);
    }
}

void CDownloadCoordinator::StartWorker(int index) {
    m_running = index;
    TransferJob job =
        index == LIST_INDEX ? ListTransferJob() : InstallerTransferJob(g_gameList[index]);
    auto* worker = new testthread(m_notices.Window(), std::move(job), m_options);
    if (!m_options.startThread(*worker)) {
        // A worker that never ran posts nothing; its notice stands in for it so the chain goes on.
        delete worker;
        m_notices.PostDone(index, TransferOutcome::Failed(FailureCause::NoFolder));
    }
}

LRESULT CDownloadCoordinator::OnTransferProgress(const TransferProgressNotice& notice) {
    if (m_cleaningUp || notice.scale <= 0) {
        return 0;
    }
    std::int64_t position = static_cast<std::int64_t>(notice.percent) * 100 / notice.scale;
    if (position > std::numeric_limits<int>::max()) {
        position = std::numeric_limits<int>::max();
    } else if (position < std::numeric_limits<int>::min()) {
        position = std::numeric_limits<int>::min();
    }
    m_view.SetProgress(static_cast<int>(position));
    return 0;
}

LRESULT CDownloadCoordinator::OnTransferBytes(const TransferBytesNotice& notice) {
    // The list's bytes are no installer's; a notice of a transfer already done is late.
    if (m_cleaningUp || !m_state.listLoaded || m_state.transfer.ordinal == 0) {
        return 0;
    }
    m_state.transfer.bytes = notice.bytes;
    m_state.transfer.expected = notice.expected;
    m_view.ShowTransferStatus(m_state.transfer);
    return 0;
}

LRESULT CDownloadCoordinator::OnTransferWaiting(const TransferWaitingNotice& notice) {
    // Only the transfer under way waits; a notice of one already done is late.
    if (m_cleaningUp || notice.index != m_running) {
        return 0;
    }
    m_state.transfer.waitMs = notice.waitMs;
    m_view.ShowTransferStatus(m_state.transfer);
    return 0;
}

bool CDownloadCoordinator::RetryRecord(int index) {
    if (m_cleaningUp || !IsRecordIndex(index) || g_gameList[index].state != Failed) {
        return false;
    }
    g_gameList[index].state = Waiting;
    m_state.transfersFailed -= 1;
    m_state.transfersInRun += 1;
    m_view.RefreshList();
    if (IsRecordIndex(m_running)) {
        m_view.SelectLine(m_running);  // the refresh cleared the running transfer's line
    }
    if (m_running == kNoTransfer) {
        m_state.allDone = false;
        StartNextTransfer();
    }
    return true;
}

bool CDownloadCoordinator::RetryList() {
    if (m_cleaningUp || m_state.listLoaded || m_running != kNoTransfer ||
        m_state.listProblem == ListProblem::None) {
        return false;
    }
    m_state.listProblem = ListProblem::None;
    m_state.allDone = false;
    StartWorker(LIST_INDEX);
    return true;
}

TransferOutcome CDownloadCoordinator::LastOutcome(int index) const {
    const auto found = m_outcomes.find(index);
    return found == m_outcomes.end() ? TransferOutcome::Completed() : found->second;
}

LRESULT CDownloadCoordinator::OnInstallResult(bool installNow, int index) {
    if (m_cleaningUp || !installNow || !IsRecordIndex(index)) {
        return 0;
    }
    g_gameList[index].state = Launched;
    m_view.RefreshList();
    return 0;
}

bool CDownloadCoordinator::RequestExit() {
    if (m_cleaningUp) {
        return true;  // cleaned up already; the window is on its way out
    }
    if (m_asking) {
        return false;  // the open question answers for this request too
    }
    if (!m_state.allDone) {
        m_asking = true;
        const bool yes = m_view.AskYesNo(
            Translated(QT_TRANSLATE_NOOP(
                "Plumwick", "Are you sure you want to exit?\nNot all downloads are complete.")),
            Translated(QT_TRANSLATE_NOOP("Plumwick", "Verify")));
        m_asking = false;
        if (m_cleaningUp) {
            return false;  // the session ended during the question: cleaned up, the window ends
        }
        if (!yes) {
            return false;
        }
    }
    CleanUp();
    return true;
}

void CDownloadCoordinator::LeaveWithoutAsking() {
    if (!m_cleaningUp) {
        CleanUp();
    }
}

void CDownloadCoordinator::CleanUp() {
    m_cleaningUp = true;
    m_state.leaving = true;
    RequestStop();
    Sleep(100);  // the running worker's one chance to see the flag

    if (StoredDirPath().empty()) {
        return;  // no safe folder, so nothing of ours can be named
    }
    // Each file under both its names: whole, and while it was being downloaded.
    auto deleteBoth = [](const std::string& name) {
        for (const std::string& path : {StoredFilePath(name), StoredFilePath(PartFileName(name))}) {
            if (!path.empty()) {
                DeleteFileA(path.c_str());
            }
        }
    };
    deleteBoth(kListFileName);
    deleteBoth(kListSignatureFileName);
    for (int i = 0; i < MAX_GAMES; ++i) {
        const GameRecord& record = g_gameList[i];
        if (record.state == Empty) {
            continue;
        }
        // Every loaded installer name is a plain file name, so this stays inside the folder.
        deleteBoth(record.installerFile);
    }
}
