#include "app/downloader_app.h"

#include "platform/sync.h"
#include "ui/downloader_dlg.h"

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
