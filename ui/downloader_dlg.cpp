#include "ui/downloader_dlg.h"

#include <algorithm>

#include "catalogue/game_list.h"
#include "res/resource.h"
#include "system/session_end.h"
#include "ui/about_dlg.h"
#include "ui/install_notice.h"
#include "ui/install_prompt.h"
#include "windowing/menu.h"
#include "windowing/paint.h"
#include "windowing/resources.h"
#include "windowing/win_types.h"

namespace {

constexpr const char* kInstructionLines[] = {
    "Downloading list. Please wait.",
    "If this does not continue, your system",
    "or firewall may not be configured to",
    "allow this software to download files.",
};

// What a click on a line says for each state; nullptr where a click says nothing.
const char* ClickMessage(std::int32_t state) {
    switch (state) {
        case Empty:
            return "Empty";
        case Present:
            return "Found on system";
        case Downloading:
            return "Downloading...";
        case Waiting:
            return "Still waiting to download...";
        case Launched:
            return "You installed it.";
        case Failed:
            return "Download failed. It will be tried again the next time this program runs.";
        default:
            return nullptr;
    }
}

}  // namespace

void MinimisedIconOrigin(const RECT& client, int iconWidth, int iconHeight, int* x, int* y) {
    *x = (client.right - client.left - iconWidth + 1) / 2;
    *y = (client.bottom - client.top - iconHeight + 1) / 2;
}

BEGIN_MESSAGE_MAP(CDownloaderDlg, CDialog)
ON_WM_SYSCOMMAND()
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_WM_CLOSE()
ON_LBN_SELCHANGE(IDC_GAME_LIST, OnSelChangeList)
ON_BN_CLICKED(IDC_EXIT_NOW, OnExitNow)
ON_MESSAGE(WM_TRANSFER_DONE, OnTransferDone)
ON_MESSAGE(WM_TRANSFER_PROGRESS, OnTransferProgress)
ON_MESSAGE(WM_INSTALL_RESULT, OnInstallResult)
ON_MESSAGE(WM_ENDSESSION, OnEndSession)
END_MESSAGE_MAP()

CDownloaderDlg::CDownloaderDlg(CWnd* parent)
    : CDialog(IDD_DOWNLOADER_DIALOG, parent),
      m_hIcon(LoadIconA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(IDR_MAINFRAME))) {}

CDownloaderDlg::~CDownloaderDlg() {
    // The prompts' windows go with this one; only then are the objects released.
    DestroyWindow();
    m_prompts.clear();
}

void CDownloaderDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_GAME_LIST, m_list);
    DDX_Control(pDX, IDC_PROGRESS, m_progress);
}

BOOL CDownloaderDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    if (CMenu* systemMenu = GetSystemMenu(FALSE)) {
        char about[256];
        if (LoadStringA(AfxGetInstanceHandle(), IDS_ABOUTBOX, about, sizeof about) > 0) {
            systemMenu->AppendMenu(MF_SEPARATOR);
            systemMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, about);
        }
    }
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    for (int i = 0; i < static_cast<int>(std::size(kInstructionLines)); ++i) {
        m_list.InsertString(i, kInstructionLines[i]);
    }
    m_coordinator.SetNotifyWindow(GetSafeHwnd());
    m_coordinator.StartRun();
    return TRUE;  // the focus goes to the first tab stop, the list
}

void CDownloaderDlg::OnSysCommand(UINT id, LPARAM lParam) {
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about(this);
        about.DoModal();
        return;
    }
    CDialog::OnSysCommand(id, lParam);
}

void CDownloaderDlg::OnPaint() {
    if (!IsIconic()) {
        CDialog::OnPaint();
        return;
    }
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    RECT client;
    GetClientRect(&client);
    int x = 0;
    int y = 0;
    MinimisedIconOrigin(client, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), &x, &y);
    dc.DrawIcon(x, y, m_hIcon);
}

HCURSOR CDownloaderDlg::OnQueryDragIcon() {
    return m_hIcon;
}

void CDownloaderDlg::OnClose() {
    if (m_coordinator.RequestExit()) {
        CDialog::OnClose();
    }
}

void CDownloaderDlg::OnExitNow() {
    if (m_coordinator.RequestExit()) {
        EndDialog(0);
    }
}

void CDownloaderDlg::OnSelChangeList() {
    if (!m_coordinator.State().listLoaded) {
        return;  // an instruction line: it stays selected
    }
    int index = m_list.GetCurSel();
    if (index >= 0 && index < MAX_GAMES) {
        std::int32_t state = g_gameList[index].state;
        if (state == Ready) {
            OpenInstallPrompt(index);
        } else if (const char* message = ClickMessage(state)) {
            MessageBox(message, nullptr, MB_OK);
        }
    }
    m_list.SetCurSel(-1);
}

LRESULT CDownloaderDlg::OnTransferDone(WPARAM wParam, LPARAM lParam) {
    return m_coordinator.OnTransferDone(DecodeTransferDone(wParam, lParam));
}

LRESULT CDownloaderDlg::OnTransferProgress(WPARAM wParam, LPARAM lParam) {
    return m_coordinator.OnTransferProgress(DecodeTransferProgress(wParam, lParam));
}

LRESULT CDownloaderDlg::OnInstallResult(WPARAM wParam, LPARAM lParam) {
    const InstallResultNotice notice = DecodeInstallResult(wParam, lParam);
    return m_coordinator.OnInstallResult(notice.installNow, notice.index);
}

// A logout, a closed terminal or Ctrl+C: leave as a confirmed exit does, without the question.
LRESULT CDownloaderDlg::OnEndSession(WPARAM ending, LPARAM) {
    if (ending) {
        m_coordinator.LeaveWithoutAsking();
        EndDialog(IDCANCEL);
    }
    return 0;
}

void CDownloaderDlg::RefreshList() {
    g_gameList.RefreshAllTexts();
    const int caret = m_list.GetCaretIndex();  // the keyboard's place survives a refresh
    m_list.ResetContent();
    for (int i = 0; i < MAX_GAMES; ++i) {
        if (g_gameList[i].state != Empty) {
            m_list.InsertString(i, g_gameList[i].displayText);
        }
    }
    m_list.SetCurSel(-1);
    if (caret >= 0) {
        m_list.SetCaretIndex(std::min(caret, m_list.GetCount() - 1));
    }
}

void CDownloaderDlg::SelectLine(int index) {
    m_list.SetCurSel(index);
}

void CDownloaderDlg::SetProgress(int position) {
    m_progress.SetPos(position);
}

void CDownloaderDlg::HideProgress() {
    m_progress.ShowWindow(SW_HIDE);
}

bool CDownloaderDlg::AskYesNo(const char* text, const char* caption) {
    return MessageBox(text, caption, MB_YESNO) == IDYES;
}

void CDownloaderDlg::ShowListProblem(ListProblem) {
    // The instruction lines stay as they are for now.
}

void CDownloaderDlg::OpenInstallPrompt(int index) {
    // One prompt per record: one still open, or hidden by "Skip Install", comes to the front.
    for (const std::unique_ptr<CInstallPromptDlg>& open : m_prompts) {
        if (open->recordIndex == index && open->GetSafeHwnd() != nullptr) {
            open->ShowWindow(SW_SHOWNORMAL);
            return;
        }
    }
    m_prompts.push_back(std::make_unique<CInstallPromptDlg>(this, m_coordinator.State()));
    CInstallPromptDlg* prompt = m_prompts.back().get();
    prompt->SetRecordIndex(index);
    prompt->Create(IDD_INSTALL_PROMPT);
    prompt->ShowWindow(SW_SHOWNORMAL);
    prompt->AddTitleLine(g_gameList[index].name);
}
