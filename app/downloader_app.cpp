#include "app/downloader_app.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "app/command_line_text.h"
#include "app/version_text.h"
#include "build_settings.h"
#include "catalogue/stored_files.h"
#include "system/network_reach.h"
#include "system/private_dir.h"
#include "system/report.h"
#include "system/show_request.h"
#include "system/sync.h"
#include "system/translate.h"
#include "transfer/stop_flag.h"
#include "ui/desktop_report.h"
#include "ui/downloader_dlg.h"
#include "windowing/desktop.h"
#include "windowing/power.h"

namespace {

// Why the private folder cannot be used, as the user can act on it.
std::string FolderProblem(const PrivateDirCheck& check) {
    switch (check.fault) {
        case PrivateDirFault::RelativeBase:
            return "TMPDIR is not an absolute path";
        case PrivateDirFault::Missing:
            return std::strerror(check.error);
        case PrivateDirFault::Link:
            return "it is a symbolic link";
        case PrivateDirFault::NotDirectory:
            return "it is not a folder";
        case PrivateDirFault::NotOurs:
            return "it belongs to another user";
        case PrivateDirFault::OpenToOthers:
            return "other users have access to it";
        case PrivateDirFault::None:
            break;
    }
    return {};
}

// Installed, its own; else the build tree's copies when this is that tree's program.
std::string HelpPage() {
    return RunningProgramDataPath("doc/plumwick/plumwick.html", PLUMWICK_BUILD_TREE,
                                  PLUMWICK_HELP_SOURCE);
}

std::string TranslationsFolder() {
    return RunningProgramDataPath("plumwick/translations", PLUMWICK_BUILD_TREE,
                                  PLUMWICK_TRANSLATIONS_BUILD);
}

// The token the desktop gave this start for raising a window: Wayland's, else X11's start id.
std::string ActivationToken() {
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        const char* token = std::getenv(name);
        if (token != nullptr && *token != '\0') {
            return token;
        }
    }
    return {};
}

}  // namespace

CDownloaderApp::CDownloaderApp() {
    // Fixed at build time: the version, and the id of the program's desktop entry.
    m_pszVersion = PLUMWICK_VERSION;
    m_pszDesktopId = PLUMWICK_APP_ID;
    m_helpFilePath = HelpPage();
    m_pszHelpFilePath = m_helpFilePath.c_str();
    m_translationsDir = TranslationsFolder();
    m_pszTranslationsDir = m_translationsDir.c_str();
    m_pszTranslationsName = "plumwick";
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
    // The lock lives in the private folder, so a folder that cannot be used ends the program here,
    // saying which folder and why.
    const PrivateDirCheck folder = CheckStoredDir();
    if (folder.fault != PrivateDirFault::None) {
        ReportLine("cannot use the temporary folder " + folder.path + ": " + FolderProblem(folder));
        m_exitCode = 1;
        return FALSE;
    }
    // The handle is never closed: the lock lasts exactly as long as this process.
    const std::string lock = folder.path + kLockFileName;
    if (CreateMutexA(nullptr, TRUE, lock.c_str()) == nullptr) {
        ReportLine("cannot take the lock " + lock);
        m_exitCode = 1;
        return FALSE;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        SendShowRequest(folder.path, kShowRequestFileName, ActivationToken());
        return FALSE;  // the running copy shows its window; this one ends without a word
    }

    CDownloaderDlg dialog;
    m_pMainWnd = &dialog;
    ListenForShowRequests(folder.path, kShowRequestFileName, [&dialog](const std::string& token) {
        BringWindowForward(&dialog, token);
    });
    // A change of the network, or the system waking, ends a transfer's wait at once. Gathered
    // bytes reach the part file on their own within the moment a sleep waits.
    FollowNetworkReach(ReportNetworkReach);
    WhenSystemWakes([] { WakeWaitingTransfers(); });
    dialog.DoModal();
    StopShowRequests();
    ReportProgramEnding();
    m_pMainWnd = nullptr;
    return FALSE;
}

int CDownloaderApp::ExitInstance() {
    return m_exitCode;
}
