#include "ui/install_prompt.h"

#include <string>

#include "catalogue/game_list.h"
#include "catalogue/stored_files.h"
#include "res/resource.h"
#include "system/messages.h"
#include "system/translate.h"
#include "ui/desktop_report.h"
#include "ui/install_notice.h"
#include "ui/security_warning.h"
#include "windowing/message_box.h"
#include "windowing/resources.h"
#include "windowing/win_types.h"

BEGIN_MESSAGE_MAP(CInstallPromptDlg, CDialog)
ON_BN_CLICKED(IDC_SKIP_INSTALL, OnSkipInstall)
ON_BN_CLICKED(IDC_INSTALL_NOW, OnInstallNow)
END_MESSAGE_MAP()

CInstallPromptDlg::CInstallPromptDlg(CWnd* parent, const RunState& run)
    : CDialog(IDD_INSTALL_PROMPT, parent), m_run(run) {}

CInstallPromptDlg::~CInstallPromptDlg() = default;

void CInstallPromptDlg::SetRecordIndex(int index) {
    recordIndex = index;
}

void CInstallPromptDlg::AddTitleLine(const char* text) {
    m_list.InsertString(0, text);
}

void CInstallPromptDlg::ShowAgain() {
    // Hidden by "Skip Install", the focus is still on that button.
    CenterWindow();
    ShowWindow(SW_SHOWNORMAL);
    GotoDlgCtrl(GetDlgItem(IDC_INSTALL_NOW));
}

BOOL CInstallPromptDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // A prompt shows its icon in its title bar only; one opens for every installer, so it is
    // given the small images rather than every size the main window offers.
    SetIcon(LoadIconA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(IDR_MAINFRAME)), FALSE);
    return TRUE;
}

void CInstallPromptDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_GAME_LIST, m_list);
}

void CInstallPromptDlg::OnInstallNow() {
    ReportPromptAnswered(recordIndex);
    if (!m_run.allDone) {
        MessageBox(Translated(QT_TRANSLATE_NOOP(
                       "Plumwick",
                       "Remember, this program will continue to run,\ngetting all of our games "
                       "while you play!")),
                   nullptr, MB_OK);
    }
    // The prompt closes whatever comes of it; while the record stays Ready a click on its line
    // opens a new one. The owner is fixed at creation; a notice to a window that has gone is
    // lost.
    const HWND owner = OwnerHandle();
    const std::string file = g_gameList[recordIndex].installerFile;
    const std::string sha256 = g_gameList[recordIndex].sha256;
    DestroyWindow();

    if (m_run.leaving) {
        return;  // the user left during the reminder: its file is gone, and nothing starts now
    }
    const std::string installer = StoredFilePath(file);
    ProgramRefusal why = ProgramRefusal::NotRegular;
    if (!installer.empty() && RunDownloadedProgram(installer.c_str(), sha256.c_str(), &why)) {
        // Launched means started: only a program that runs makes the record Launched.
        PostInstallNow(owner, recordIndex);
        return;
    }
    if (why != ProgramRefusal::None && !m_run.leaving) {  // None: the user said No
        MainWindowMessageBox(WhyNotStarted(file, why).c_str(), nullptr, MB_OK | MB_ICONEXCLAMATION);
    }
}

void CInstallPromptDlg::OnSkipInstall() {
    ReportPromptAnswered(recordIndex);
    PostSkipInstall(OwnerHandle());
    EndDialog(0);
}

HWND CInstallPromptDlg::OwnerHandle() const {
    CWnd* owner = GetOwner();
    return owner != nullptr ? owner->GetSafeHwnd() : nullptr;
}
