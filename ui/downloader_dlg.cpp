/*
 * Ties the main window to the coordinator: clicks, exit requests and transfer messages are passed
 * on to it, and the window's list, bar, status line and prompts show the outcome. OnInitDialog
 * puts up the instruction lines, gives the coordinator a way to post to this window and then
 * starts the run. Before the game list is loaded, the list box holds instructions or a refusal;
 * afterwards line i stands for record i of g_gameList, and clicks rely on that match. Install
 * prompts are kept in m_prompts, so one that was hidden can be shown again.
 */
#include "ui/downloader_dlg.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "catalogue/game_list.h"
#include "res/resource.h"
#include "system/session_end.h"
#include "system/translate.h"
#include "ui/about_dlg.h"
#include "ui/desktop_report.h"
#include "ui/failure_words.h"
#include "ui/install_notice.h"
#include "ui/install_prompt.h"
#include "ui/status_line.h"
#include "windowing/desktop.h"
#include "windowing/menu.h"
#include "windowing/paint.h"
#include "windowing/resources.h"
#include "windowing/win_types.h"

namespace {

// The texts are only marked for translation here and are looked up when shown. ShowListProblem
// reuses all but the first line, so that one must stay at the top.
constexpr const char* kInstructionLines[] = {
    QT_TRANSLATE_NOOP("Plumwick", "Downloading list. Please wait."),
    QT_TRANSLATE_NOOP("Plumwick", "If this does not continue, your system"),
    QT_TRANSLATE_NOOP("Plumwick", "or firewall may not be configured to"),
    QT_TRANSLATE_NOOP("Plumwick", "allow this software to download files."),
};

// Why the list loaded nothing: the line shown after "The game list was not used:".
const char* RefusalReason(ListProblem problem) {
    switch (problem) {
        case ListProblem::NotSigned:
            return QT_TRANSLATE_NOOP("Plumwick", "it is not signed by Korvane Games.");
        case ListProblem::SignatureMismatch:
            return QT_TRANSLATE_NOOP("Plumwick", "its signature does not match.");
        case ListProblem::OtherGame:
            return QT_TRANSLATE_NOOP("Plumwick", "it was signed for another game.");
        case ListProblem::Expired:
            return QT_TRANSLATE_NOOP("Plumwick", "it has expired; check this computer's clock.");
        case ListProblem::Older:
            return QT_TRANSLATE_NOOP("Plumwick", "it is older than one used before.");
        case ListProblem::TooLarge:
            return QT_TRANSLATE_NOOP("Plumwick", "it is too large.");
        case ListProblem::RecordUnreadable:
            return QT_TRANSLATE_NOOP("Plumwick", "the record of lists used before cannot be read");
        // nullptr tells AskTryAgain and ShowListProblem that the list was not refused, and they
        // fall back to the words for a failed download.
        default:
            return nullptr;
    }
}

// Taken from the steady clock, so setting the computer's time during a download cannot distort the
// measured speed.
std::int64_t NowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What a click on a line says for each state; nullptr where a click says nothing.
const char* ClickMessage(std::int32_t state) {
    switch (state) {
        case Empty:
            return QT_TRANSLATE_NOOP("Plumwick", "Empty");
        case Present:
            return QT_TRANSLATE_NOOP("Plumwick", "Found on system");
        case Downloading:
            return QT_TRANSLATE_NOOP("Plumwick", "Downloading...");
        case Waiting:
            return QT_TRANSLATE_NOOP("Plumwick", "Still waiting to download...");
        case Launched:
            return QT_TRANSLATE_NOOP("Plumwick", "You installed it.");
        // Ready and Failed come here too; OnSelChangeList deals with both before it asks for a
        // message.
        default:
            return nullptr;
    }
}

}  // namespace

// The + 1 rounds an odd remainder up: a client 101 wide and an icon 32 wide give (101 - 32 + 1) /
// 2 = 35, while a client 100 wide gives 34. An icon larger than the client gets a negative origin
// and is cut on both sides.
void MinimisedIconOrigin(const RECT& client, int iconWidth, int iconHeight, int* x, int* y) {
    *x = (client.right - client.left - iconWidth + 1) / 2;
    *y = (client.bottom - client.top - iconHeight + 1) / 2;
}

// Transfer notices arrive as window messages, so their handlers run on the window's own thread and
// may touch its controls. A new notice needs both an entry here and a handler that decodes it.
BEGIN_MESSAGE_MAP(CDownloaderDlg, CDialog)
ON_WM_SYSCOMMAND()
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_WM_CLOSE()
ON_LBN_SELCHANGE(IDC_GAME_LIST, OnSelChangeList)
ON_BN_CLICKED(IDC_EXIT_NOW, OnExitNow)
ON_MESSAGE(WM_TRANSFER_DONE, OnTransferDone)
ON_MESSAGE(WM_TRANSFER_PROGRESS, OnTransferProgress)
ON_MESSAGE(WM_TRANSFER_BYTES, OnTransferBytes)
ON_MESSAGE(WM_TRANSFER_WAITING, OnTransferWaiting)
ON_MESSAGE(WM_INSTALL_RESULT, OnInstallResult)
ON_MESSAGE(WM_ENDSESSION, OnEndSession)
END_MESSAGE_MAP()

CDownloaderDlg::CDownloaderDlg(CWnd* parent)
    : CDialog(IDD_DOWNLOADER_DIALOG, parent),
      m_hIcon(LoadIconA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(IDR_MAINFRAME))) {}

// The window is destroyed here rather than left to the base class, whose destructor runs when
// m_list, m_prompts and the other members are already gone.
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
    // The base class runs DoDataExchange, which attaches m_list and m_progress; the list cannot be
    // filled before that.
    CDialog::OnInitDialog();

    if (CMenu* systemMenu = GetSystemMenu(FALSE)) {
        char about[256];
        // Without its text the About entry is left out, along with its separator.
        if (LoadStringA(AfxGetInstanceHandle(), IDS_ABOUTBOX, about, sizeof about) > 0) {
            systemMenu->AppendMenu(MF_SEPARATOR);
            systemMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, about);
        }
    }
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    ShowInstructionLines();
    // The window handle does not exist in the constructor, so the poster is set here, and before
    // StartRun, so that the first transfer's notices already have somewhere to go.
    m_coordinator.SetNoticePoster(CTransferNoticePoster(GetSafeHwnd()));
    m_coordinator.StartRun();
    return TRUE;  // the focus goes to the first tab stop, the list
}

void CDownloaderDlg::OnSysCommand(UINT id, LPARAM lParam) {
    // The system uses the low four bits of a system command itself, so they are masked off: 0xF032
    // is compared as 0xF030. IDM_ABOUTBOX must therefore have those bits clear.
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about(this);
        about.DoModal();
        return;
    }
    CDialog::OnSysCommand(id, lParam);
}

void CDownloaderDlg::OnPaint() {
    // No effect on Linux: a minimised window's icon is the window manager's to show.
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
    // RequestExit may say no, and then the window stays open. The exit button asks in the same way
    // before it ends the dialog.
    if (m_coordinator.RequestExit()) {
        CDialog::OnClose();
    }
}

void CDownloaderDlg::OnExitNow() {
    if (m_coordinator.RequestExit()) {
        EndDialog(0);
    }
}

void CDownloaderDlg::ShowInstructionLines() {
    m_list.ResetContent();
    for (int i = 0; i < static_cast<int>(std::size(kInstructionLines)); ++i) {
        m_list.InsertString(i, Translated(kInstructionLines[i]));
    }
}

// A refused list gives its own reason, such as "The game list was not used: it is too large.";
// other failures are worded from the last outcome of that index. Without any reason the question
// stands alone. An answer other than Yes means no new attempt.
bool CDownloaderDlg::AskTryAgain(int index) {
    std::string reason;
    const ListProblem problem = m_coordinator.State().listProblem;
    if (index == LIST_INDEX && RefusalReason(problem) != nullptr) {
        reason =
            std::string(Translated(QT_TRANSLATE_NOOP("Plumwick", "The game list was not used:"))) +
            " " + Translated(RefusalReason(problem));
    } else {
        reason = FailureWords(m_coordinator.LastOutcome(index));
    }
    const char* ask = Translated(QT_TRANSLATE_NOOP("Plumwick", "Try again now?"));
    const std::string question = reason.empty() ? ask : reason + "\n\n" + ask;
    return MessageBox(question.c_str(), nullptr, MB_YESNO) == IDYES;
}

void CDownloaderDlg::OnSelChangeList() {
    int index = m_list.GetCurSel();
    if (!m_coordinator.State().listLoaded) {
        // Only the first line of a list that failed or was refused answers a click.
        if (index == 0 && m_coordinator.State().listProblem != ListProblem::None) {
            m_list.SetCurSel(-1);
            // The instructions return only when a retry has really begun; after a No, or when
            // RetryList declines, the failure text stays up and can be clicked again.
            if (AskTryAgain(LIST_INDEX) && m_coordinator.RetryList()) {
                ShowInstructionLines();
            }
        }
        return;  // an instruction line: it stays selected
    }
    // GetCurSel gives -1 when nothing is selected, so the lower bound matters as much as the upper
    // one before g_gameList is indexed.
    if (index >= 0 && index < MAX_GAMES) {
        std::int32_t state = g_gameList[index].state;
        if (state == Ready) {
            OpenInstallPrompt(index);
        } else if (state == Failed) {
            // The selection is cleared before the retry and the return skips the clearing at the
            // end, which would otherwise undo the line that RetryRecord may select.
            m_list.SetCurSel(-1);
            if (AskTryAgain(index)) {
                m_coordinator.RetryRecord(index);  // may select the line of the transfer it starts
            }
            return;
        } else if (const char* message = ClickMessage(state)) {
            MessageBox(Translated(message), nullptr, MB_OK);
        }
    }
    m_list.SetCurSel(-1);
}

// This and the next handlers only unpack wParam and lParam into a notice; what it means for the
// run is decided in the coordinator. The decoding must match the way the sender packed the values.
LRESULT CDownloaderDlg::OnTransferDone(WPARAM wParam, LPARAM lParam) {
    return m_coordinator.OnTransferDone(DecodeTransferDone(wParam, lParam));
}

LRESULT CDownloaderDlg::OnTransferProgress(WPARAM wParam, LPARAM lParam) {
    return m_coordinator.OnTransferProgress(DecodeTransferProgress(wParam, lParam));
}

LRESULT CDownloaderDlg::OnTransferBytes(WPARAM wParam, LPARAM lParam) {
    return m_coordinator.OnTransferBytes(DecodeTransferBytes(wParam, lParam));
}

LRESULT CDownloaderDlg::OnTransferWaiting(WPARAM wParam, LPARAM lParam) {
    return m_coordinator.OnTransferWaiting(DecodeTransferWaiting(wParam, lParam));
}

LRESULT CDownloaderDlg::OnInstallResult(WPARAM wParam, LPARAM lParam) {
    const InstallResultNotice notice = DecodeInstallResult(wParam, lParam);
    return m_coordinator.OnInstallResult(notice.installNow, notice.index);
}

// A logout, a closed terminal or Ctrl+C: leave as a confirmed exit does, without the question.
LRESULT CDownloaderDlg::OnEndSession(WPARAM ending, LPARAM) {
    // A zero value means that the session is not ending after all, and the program carries on.
    if (ending) {
        m_coordinator.LeaveWithoutAsking();
        EndDialog(IDCANCEL);
    }
    return 0;
}

// Brings the lines up to date with g_gameList. Records that are not Empty must come first and
// without gaps, because i serves both as record index and as line number.
void CDownloaderDlg::RefreshList() {
    g_gameList.RefreshAllTexts();
    const int caret = m_list.GetCaretIndex();  // the keyboard's place survives a refresh
    // Rewritten in place while the number of lines stays: rebuilt, the list would lay out and
    // repaint every line for each one that changed, twice for every installer.
    int shown = 0;
    for (int i = 0; i < MAX_GAMES; ++i) {
        shown += g_gameList[i].state != Empty ? 1 : 0;
    }
    // Four instruction lines and four games need no reset: the lines are overwritten in place.
    // With five games the box is emptied, SetString then finds no line i and InsertString adds it.
    if (m_list.GetCount() != shown) {
        m_list.ResetContent();
    }
    for (int i = 0; i < MAX_GAMES; ++i) {
        const char* text = g_gameList[i].displayText;
        if (g_gameList[i].state != Empty && m_list.SetString(i, text) == LB_ERR) {
            m_list.InsertString(i, text);
        }
    }
    m_list.SetCurSel(-1);
    if (caret >= 0) {
        // Set last, since the steps above can move the caret, and held within the new list: caret
        // 9 with 6 lines left becomes 5.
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

void CDownloaderDlg::ShowListProblem(ListProblem problem) {
    if (problem == ListProblem::None) {
        return;
    }
    m_list.ResetContent();
    if (const char* reason = RefusalReason(problem)) {
        m_list.InsertString(
            0, Translated(QT_TRANSLATE_NOOP("Plumwick", "The game list was not used:")));
        m_list.InsertString(1, Translated(reason));
    } else {
        // The other three lines still say what to check.
        m_list.InsertString(
            0, Translated(QT_TRANSLATE_NOOP("Plumwick", "The game list could not be downloaded.")));
        for (int i = 1; i < static_cast<int>(std::size(kInstructionLines)); ++i) {
            m_list.InsertString(i, Translated(kInstructionLines[i]));
        }
    }
    m_list.SetCurSel(-1);
}

void CDownloaderDlg::ShowTransferStatus(const TransferStatus& status) {
    // Another ordinal means another file or a pause between files; the samples start afresh so
    // that one file's byte count is not measured against the previous one's.
    if (status.ordinal != m_statusOrdinal) {
        m_rate.Reset();
        m_statusOrdinal = status.ordinal;
    }
    double speed = 0;
    // -1 stands for an unknown time left. It stays so until the rate is steady, and also when more
    // bytes have come than expected, as with a size not known. With 10,000,000 expected, 4,000,000
    // in hand and 500,000 a second, it becomes 12 seconds.
    double left = -1;
    if (status.ordinal > 0) {
        m_rate.Sample(NowMillis(), status.bytes);
        speed = m_rate.BytesPerSecond();
        if (speed > 0 && m_rate.Steady() && status.expected >= status.bytes) {
            left = static_cast<double>(status.expected - status.bytes) / speed;
        }
    }
    if (CWnd* line = GetDlgItem(IDC_STATUS_LINE)) {
        line->SetWindowText(FormatStatusLine(status, speed, left).c_str());
    }
    // Passed on for ordinal 0 as well: that is when ReportTaskbarProgress adds the ended file's
    // bytes to its total and notices that the run is over.
    ReportTaskbarProgress(status);
}

void CDownloaderDlg::RunEnded(int failed) {
    ReportRunEnded(failed);
}

void CDownloaderDlg::OpenInstallPrompt(int index) {
    // Asked before the prompt opens: a prompt of this program is no sign that the user is here.
    ReportInstallerReady(index, g_gameList[index].name, [this, index](const std::string& token) {
        // The prompt is looked up when the notification is used, because it may not exist yet when
        // this is set up. One that has been hidden since is left alone.
        for (const auto& prompt : m_prompts) {
            if (prompt->recordIndex == index && prompt->IsWindowVisible()) {
                BringWindowForward(prompt.get(), token);
            }
        }
    });
    // One prompt per record: one still open, or hidden by "Skip Install", comes to the front.
    for (const std::unique_ptr<CInstallPromptDlg>& open : m_prompts) {
        // An entry whose window has been destroyed does not count, so the record gets a new prompt
        // below.
        if (open->recordIndex == index && open->GetSafeHwnd() != nullptr) {
            open->ShowAgain();
            return;
        }
    }
    m_prompts.push_back(std::make_unique<CInstallPromptDlg>(this, m_coordinator.State()));
    // The pointer stays good when m_prompts grows, since the vector moves its unique_ptrs and not
    // the dialogs they own.
    CInstallPromptDlg* prompt = m_prompts.back().get();
    // The index is set before the window is created, so the prompt knows its record from the
    // start; the title line has to wait until its window exists.
    prompt->SetRecordIndex(index);
    prompt->Create(IDD_INSTALL_PROMPT);
    prompt->ShowWindow(SW_SHOWNORMAL);
    prompt->AddTitleLine(g_gameList[index].name);
}
