// The small modeless window offering to start a downloaded installer now or later.
#pragma once

#include <cstdint>

#include "platform/controls.h"
#include "platform/dialog.h"
#include "platform/message_map.h"

class CInstallPromptDlg : public CDialog {
  public:
    explicit CInstallPromptDlg(CWnd* parent = nullptr);
    ~CInstallPromptDlg() override;

    void SetRecordIndex(int index);
    // The record's name as line 0 of the list.
    void AddTitleLine(const char* text);

    CListBox m_list;
    std::int32_t recordIndex = 0;

  protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void OnInstallNow();
    void OnSkipInstall();

    DECLARE_MESSAGE_MAP()
};
