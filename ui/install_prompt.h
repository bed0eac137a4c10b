// The small modeless window offering to start a downloaded installer now or later.
#pragma once

#include <cstdint>

#include "coordinator/run_state.h"
#include "windowing/controls.h"
#include "windowing/dialog.h"
#include "windowing/message_map.h"

class CInstallPromptDlg : public CDialog {
  public:
    // `run` tells whether transfers remain; it outlives the prompt (the main window owns both).
    CInstallPromptDlg(CWnd* parent, const RunState& run);
    ~CInstallPromptDlg() override;

    void SetRecordIndex(int index);
    // The record's name as line 0 of the list.
    void AddTitleLine(const char* text);
    // A prompt opened again for its record: centred, in front, the focus on "Install now!" as
    // when it first appeared, so that Enter starts the installer.
    void ShowAgain();

    CListBox m_list;
    std::int32_t recordIndex = 0;

  protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnInstallNow();
    void OnSkipInstall();

    DECLARE_MESSAGE_MAP()

  private:
    HWND OwnerHandle() const;

    const RunState& m_run;
};
