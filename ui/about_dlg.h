// The About box: the program's name, version and icon.
#pragma once

#include "windowing/dialog.h"

class CAboutDlg : public CDialog {
  public:
    explicit CAboutDlg(CWnd* parent = nullptr);
};
