#include "ui/install_prompt.h"

#include <cstdio>

#include "catalogue/game_list.h"
#include "catalogue/notices.h"
#include "coordinator/flags.h"
#include "platform/download_check.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/win_types.h"
#include "res/resource.h"

BEGIN_MESSAGE_MAP(CInstallPromptDlg, CDialog)
ON_BN_CLICKED(IDC_SKIP_INSTALL, OnSkipInstall)
ON_BN_CLICKED(IDC_INSTALL_NOW, OnInstallNow)
END_MESSAGE_MAP()

CInstallPromptDlg::CInstallPromptDlg(CWnd* parent) : CDialog(IDD_INSTALL_PROMPT, parent) {}

CInstallPromptDlg::~CInstallPromptDlg() = default;

void CInstallPromptDlg::SetRecordIndex(int index) {
    recordIndex = index;
}

void CInstallPromptDlg::AddTitleLine(const char* text) {
    m_list.InsertString(0, text);
}

void CInstallPromptDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_GAME_LIST, m_list);
}

void CInstallPromptDlg::OnInstallNow() {
    if (!g_allDone) {
        MessageBox(
            "Remember, this program will continue to run,\ngetting all of our games while you "
            "play!",
            nullptr, MB_OK);
    }
    // The owner is fixed at creation; a notice to a window that has gone is lost.
    CWnd* owner = GetOwner();
    PostMessageA(owner != nullptr ? owner->GetSafeHwnd() : nullptr, WM_INSTALL_RESULT, 1,
                 recordIndex);
    DestroyWindow();

    char tempDir[256] = "";
    GetTempPathA(sizeof tempDir, tempDir);
    char commandLine[512];
    int written = std::snprintf(commandLine, sizeof commandLine, "%s%s", tempDir,
                                g_gameList[recordIndex].installerFile);
    if (written <= 0 || written >= static_cast<int>(sizeof commandLine)) {
        return;
    }
    RunDownloadedProgram(commandLine);
}

void CInstallPromptDlg::OnSkipInstall() {
    CWnd* owner = GetOwner();
    PostMessageA(owner != nullptr ? owner->GetSafeHwnd() : nullptr, WM_INSTALL_RESULT, 0, 0);
    EndDialog(0);
}
