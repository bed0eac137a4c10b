#include "coordinator/download_coordinator.h"

#include <cstdint>
#include <cstdio>
#include <limits>

#include "catalogue/game_list.h"
#include "catalogue/notices.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/sync.h"
#include "transfer/testthread.h"

namespace {

bool IsRecordIndex(int index) {
    return index >= 0 && index < MAX_GAMES;
}

}  // namespace

void CDownloadCoordinator::StartRun() {
    g_listLoaded = false;
    StartWorker(LIST_INDEX);
    g_allDone = false;
}

LRESULT CDownloadCoordinator::OnTransferDone(int index, LPARAM outcome) {
    if (m_cleaningUp) {
        return 0;
    }
    const bool failed = outcome != TRANSFER_COMPLETED;
    if (!g_listLoaded) {
        // The first done notice is the list's: it is the only transfer before the list is loaded.
        if (!failed) {
            g_listLoaded = true;
            g_gameList.LoadListFile();
            m_view.RefreshList();
        }
        // A failed list loads nothing, neither a stale file nor an error page; the instruction
        // lines stay to tell the user what to check.
        StartNextTransfer();
        return 0;
    }
    if (!IsRecordIndex(index)) {
        return 0;
    }
    g_gameList[index].state = failed ? Failed : Ready;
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
        StartWorker(next);
        m_view.SelectLine(next);
        return;
    }
    m_view.SetProgress(0);
    m_view.HideProgress();
    g_allDone = true;
}

void CDownloadCoordinator::StartWorker(int index) {
    auto* worker = new testthread(m_notifyWindow, index);
    if (!worker->CreateThread(0, 0, nullptr)) {
        // A worker that never ran posts nothing; its notice stands in for it so the chain goes on.
        delete worker;
        PostMessageA(m_notifyWindow, WM_TRANSFER_DONE, static_cast<WPARAM>(index), TRANSFER_FAILED);
    }
}

LRESULT CDownloadCoordinator::OnTransferProgress(int percent, int scale) {
    if (m_cleaningUp || scale <= 0) {
        return 0;
    }
    std::int64_t position = static_cast<std::int64_t>(percent) * 100 / scale;
    if (position > std::numeric_limits<int>::max()) {
        position = std::numeric_limits<int>::max();
    } else if (position < std::numeric_limits<int>::min()) {
        position = std::numeric_limits<int>::min();
    }
    m_view.SetProgress(static_cast<int>(position));
    return 0;
}

LRESULT CDownloadCoordinator::OnInstallResult(int outcome, int index) {
    if (m_cleaningUp || outcome != 1 || !IsRecordIndex(index)) {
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
    if (!g_allDone &&
        !m_view.AskYesNo("Are you sure you want to exit?\nNot all downloads are complete.",
                         "Verify")) {
        return false;
    }
    CleanUp();
    return true;
}

void CDownloadCoordinator::CleanUp() {
    m_cleaningUp = true;
    g_stopRequested = true;
    Sleep(100);  // the running worker's one chance to see the flag

    char tempDir[256];
    if (GetTempPathA(sizeof tempDir, tempDir) == 0) {
        return;  // no safe folder, so nothing of ours can be named
    }
    char path[512];
    std::snprintf(path, sizeof path, "%sPlumwick.csv", tempDir);
    DeleteFileA(path);
    for (int i = 0; i < MAX_GAMES; ++i) {
        const GameRecord& record = g_gameList[i];
        if (record.state == Empty) {
            continue;
        }
        // Every loaded installer name is a plain file name, so this stays inside the folder.
        std::snprintf(path, sizeof path, "%s%s", tempDir, record.installerFile);
        DeleteFileA(path);
    }
}
