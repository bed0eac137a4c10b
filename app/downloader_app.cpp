#include "app/downloader_app.h"

#include <string>

#include "app/version_text.h"
#include "system/sync.h"
#include "ui/downloader_dlg.h"

CDownloaderApp::CDownloaderApp() {
    // Fixed at build time: what --version tells, and the id of the program's desktop entry.
    m_pszVersion = PLUMWICK_VERSION;
    m_pszListHost = LIST_SERVER_HOST;
    m_pszDesktopId = PLUMWICK_APP_ID;
    static const std::string keyLines = PinnedKeyLines();
    m_pszVersionNotes = keyLines.c_str();
}

BOOL CDownloaderApp::InitInstance() {
    // The handle is never closed: the lock lasts exactly as long as this process.
    CreateMutexA(nullptr, TRUE, "Plumwick");
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        return FALSE;  // another instance runs; this one ends without a word
    }

    CDownloaderDlg dialog;
    m_pMainWnd = &dialog;
    dialog.DoModal();
    m_pMainWnd = nullptr;
    return FALSE;
}
