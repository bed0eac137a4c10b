#include "app/downloader_app.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/command_line_text.h"
#include "app/version_text.h"
#include "build_settings.h"
#include "catalogue/stored_files.h"
#include "system/module.h"
#include "system/report.h"
#include "system/show_request.h"
#include "system/sync.h"
#include "ui/downloader_dlg.h"
#include "windowing/desktop.h"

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

// <prefix>/bin/Plumwick finds its shared files under <prefix>/share; empty when not installed so.
std::string InstalledShare(const char* relative) {
    char program[4096];
    if (GetModuleFileNameA(nullptr, program, sizeof program) == 0) {
        return {};
    }
    std::string path = program;
    for (int up = 0; up < 2 && path.find('/') != std::string::npos; ++up) {
        path.erase(path.find_last_of('/'));
    }
    if (path.empty()) {
        return {};
    }
    path += std::string("/share/") + relative;
    if (std::FILE* file = std::fopen(path.c_str(), "r")) {
        std::fclose(file);
        return path;
    }
    return {};
}

// Installed, else the copy in the tree the program was built from.
std::string HelpPage() {
    const std::string installed = InstalledShare("doc/plumwick/plumwick.html");
    return installed.empty() ? PLUMWICK_HELP_SOURCE : installed;
}

std::string TranslationsFolder() {
    const std::string installed = InstalledShare("plumwick/translations");
    return installed.empty() ? PLUMWICK_TRANSLATIONS_BUILD : installed;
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
        SendShowRequest(folder.path, kShowRequestFileName);
        return FALSE;  // the running copy shows its window; this one ends without a word
    }

    CDownloaderDlg dialog;
    m_pMainWnd = &dialog;
    ListenForShowRequests(folder.path, kShowRequestFileName,
                          [&dialog] { BringWindowForward(&dialog); });
    dialog.DoModal();
    StopShowRequests();
    m_pMainWnd = nullptr;
    return FALSE;
}

int CDownloaderApp::ExitInstance() {
    return m_exitCode;
}
