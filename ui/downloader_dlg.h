// The main window: the instruction text, the list of games with their states, the progress bar
// and "Exit Now". It owns the download coordinator and is the view the coordinator drives.
#pragma once

#include <memory>
#include <vector>

#include "coordinator/download_coordinator.h"
#include "ui/status_line.h"
#include "windowing/controls.h"
#include "windowing/dialog.h"
#include "windowing/message_map.h"
#include "windowing/win_types.h"

class CInstallPromptDlg;

// The system-menu command that opens the About box.
constexpr UINT IDM_ABOUTBOX = 0x0010;

// Where a minimised window draws its icon: centred, with C's truncating division.
void MinimisedIconOrigin(const RECT& client, int iconWidth, int iconHeight, int* x, int* y);

class CDownloaderDlg : public CDialog, public IDownloadView {
  public:
    explicit CDownloaderDlg(CWnd* parent = nullptr);
    ~CDownloaderDlg() override;

    // IDownloadView
    void RefreshList() override;
    void SelectLine(int index) override;
    void SetProgress(int position) override;
    void HideProgress() override;
    bool AskYesNo(const char* text, const char* caption) override;
    void ShowListProblem(ListProblem problem) override;
    void OpenInstallPrompt(int index) override;
    void ShowTransferStatus(const TransferStatus& status) override;
    void RunEnded(int failed) override;

    const RunState& GetRunState() const { return m_coordinator.State(); }

    CListBox m_list;
    CProgressCtrl m_progress;

  protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    void OnSysCommand(UINT id, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnClose();
    void OnSelChangeList();
    void OnExitNow();
    LRESULT OnTransferDone(WPARAM wParam, LPARAM lParam);
    LRESULT OnTransferProgress(WPARAM wParam, LPARAM lParam);
    LRESULT OnTransferBytes(WPARAM wParam, LPARAM lParam);
    LRESULT OnTransferWaiting(WPARAM wParam, LPARAM lParam);
    LRESULT OnInstallResult(WPARAM wParam, LPARAM lParam);
    LRESULT OnEndSession(WPARAM ending, LPARAM lParam);

    DECLARE_MESSAGE_MAP()

  private:
    // Says why the record or the list (LIST_INDEX) failed and asks to try again; true for Yes.
    bool AskTryAgain(int index);
    void ShowInstructionLines();

    HICON m_hIcon;
    CDownloadCoordinator m_coordinator{*this};
    CTransferRate m_rate;  // the status line's speed, for the installer now arriving
    int m_statusOrdinal = 0;
    // Every prompt opened, shown or hidden; released after the windows are gone.
    std::vector<std::unique_ptr<CInstallPromptDlg>> m_prompts;
};
