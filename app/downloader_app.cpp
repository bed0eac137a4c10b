#include "app/downloader_app.h"

#include "app/command_line_text.h"
#include "app/version_text.h"
#include "catalogue/stored_files.h"
#include "system/sync.h"
#include "ui/downloader_dlg.h"

CDownloaderApp::CDownloaderApp() {
    // Fixed at build time: the version, and the id of the program's desktop entry.
    m_pszVersion = PLUMWICK_VERSION;
    m_pszDesktopId = PLUMWICK_APP_ID;
}

std::string CDownloaderApp::HelpText() const {
    return ::HelpText(m_pszAppName);
}

std::string CDownloaderApp::VersionText() const {
    return ::VersionText(m_pszAppName, PLUMWICK_VERSION, LIST_SERVER_HOST) + PinnedKeyLines();
}

std::string CDownloaderApp::UsageErrorText(const std::string& reason) const {
    return ::UsageErrorText(m_pszAppName, reason);
}

BOOL CDownloaderApp::InitInstance() {
    // The handle is never closed: the lock lasts exactly as long as this process.
    CreateMutexA(nullptr, TRUE, "Plumwick", kMaxStoredNameLength);
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        return FALSE;  // another instance runs; this one ends without a word
    }

    CDownloaderDlg dialog;
    m_pMainWnd = &dialog;
    dialog.DoModal();
    m_pMainWnd = nullptr;
    return FALSE;
}
