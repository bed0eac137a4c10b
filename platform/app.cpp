/*
 * Registers the application object in a file-level pointer as it is constructed, and the lookup
 * functions and the program entry read it from there. That object has to exist before the entry
 * runs, or the entry returns 1. A help request picks a dialog, turns its template id into a topic
 * number and passes the help file to the desktop, with a message box if that fails.
 */
#include "platform/app.h"

#include <QApplication>
#include <QProcess>
#include <QStringList>

#include "platform/dialog.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "platform/session_end.h"
#include "platform/win_types.h"
#include "platform/window.h"

namespace {

CWinApp* g_app = nullptr;

// Only a dot after the last slash counts as an extension: /opt/tool.bin gives /opt/tool.HLP, while
// /opt/app.d/tool gives /opt/app.d/tool.HLP. Empty when the program's path cannot be read.
std::string HelpFilePath() {
    char path[4096];
    if (GetModuleFileNameA(nullptr, path, sizeof path) == 0) {
        return {};
    }
    std::string help = path;
    std::size_t slash = help.find_last_of('/');
    std::size_t dot = help.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        help.erase(dot);
    }
    return help + ".HLP";
}

}  // namespace

BOOL WinHelpA(HWND, const char* helpFile, UINT, ULONG_PTR) {
    if (helpFile == nullptr || *helpFile == '\0') {
        return FALSE;
    }
    // The help viewer gets the file; there is no topic lookup on this desktop.
    return QProcess::startDetached(QStringLiteral("xdg-open"),
                                   QStringList{QString::fromLocal8Bit(helpFile)})
               ? TRUE
               : FALSE;
}

// m_pszHelpFilePath borrows the buffer of m_helpFilePath, so the string must stay declared before
// the pointer, and changing the string later means setting the pointer again.
CWinApp::CWinApp(const char* appName)
    : m_pszAppName(appName != nullptr ? appName : AfxGetAppName()),
      m_helpFilePath(HelpFilePath()),
      m_pszHelpFilePath(m_helpFilePath.c_str()) {
    g_app = this;
}

CWinApp::~CWinApp() {
    // A later object may have taken over the pointer, and its registration must survive this one's
    // end.
    if (g_app == this) {
        g_app = nullptr;
    }
}

void CWinApp::OnHelp() {
    CDialog* dialog = AfxGetHelpDialog();
    if (dialog == nullptr) {
        dialog = dynamic_cast<CDialog*>(m_pMainWnd);
    }
    // Template id 102 gives topic 0x20066; with no dialog the topic is the bare base.
    WinHelp(HID_BASE_RESOURCE + (dialog != nullptr ? dialog->GetTemplateId() : 0), HELP_CONTEXT);
}

void CWinApp::WinHelp(DWORD data, UINT command) {
    HWND window = m_pMainWnd != nullptr ? m_pMainWnd->GetSafeHwnd() : nullptr;
    if (!WinHelpA(window, m_pszHelpFilePath, command, data)) {
        // Gives MessageBox an object to be called on when there is no main window.
        CWnd none;
        CWnd* owner = m_pMainWnd != nullptr ? m_pMainWnd : &none;
        owner->MessageBox("Failed to launch help.", m_pszAppName, MB_ICONEXCLAMATION | MB_OK);
    }
}

HICON CWinApp::LoadIcon(UINT id) const {
    return LoadIconA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(id));
}

CWinApp* AfxGetApp() {
    return g_app;
}

CWnd* AfxGetMainWnd() {
    return g_app != nullptr ? g_app->m_pMainWnd : nullptr;
}

int AfxWinMain(int argc, char** argv) {
    QApplication application(argc, argv);
    // Windows end the program by ending its main dialog, not by closing the last window.
    QApplication::setQuitOnLastWindowClosed(false);
    AfxInstallSessionEnd();
    CWinApp* app = AfxGetApp();
    if (app == nullptr) {
        return 1;
    }
    // The event loop runs only if InitInstance returns TRUE; the exit code comes from ExitInstance
    // either way.
    if (app->InitInstance()) {
        application.exec();
    }
    return app->ExitInstance();
}
