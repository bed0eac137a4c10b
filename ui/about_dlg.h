// The About box: the program's name, version and icon.
#pragma once

#include "platform/dialog.h"

class CAboutDlg : public CDialog {
  public:
    explicit CAboutDlg(CWnd* parent = nullptr);
};
