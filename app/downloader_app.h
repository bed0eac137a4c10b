// The application: one instance per session, the main window run modally, then the end.
#pragma once

#include <string>

#include "windowing/app.h"

class CDownloaderApp : public CWinApp {
  public:
    CDownloaderApp();
    BOOL InitInstance() override;
    std::string HelpText() const override;
    std::string VersionText() const override;
    std::string UsageErrorText(const std::string& reason) const override;
    int ExitInstance() override;

  private:
    int m_exitCode = 0;
    std::string m_translationsDir;
};
