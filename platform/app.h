// The application object, its main window, help, and the program entry.
#pragma once

#include <string>

#include "platform/types.h"
#include "platform/win_types.h"

class CWnd;

constexpr UINT HELP_CONTEXT = 0x0001;
constexpr DWORD HID_BASE_RESOURCE = 0x20000;

// Opens the help file with the desktop's viewer (xdg-open); FALSE when that cannot be started.
BOOL WinHelpA(HWND window, const char* helpFile, UINT command, ULONG_PTR data);

// The one application object: constructing it makes it the program's application.
class CWinApp {
  public:
    explicit CWinApp(const char* appName = nullptr);
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // Runs once the Qt application exists; FALSE ends the program (its usual course once the
    // main dialog has ended).
    virtual BOOL InitInstance() { return FALSE; }
    virtual int ExitInstance() { return 0; }

    // F1: help on the dialog that has the focus, topic HID_BASE_RESOURCE + its template id.
    virtual void OnHelp();
    // Asks the help viewer; shows "Failed to launch help." when it cannot be started.
    virtual void WinHelp(DWORD data, UINT command = HELP_CONTEXT);

    HICON LoadIcon(UINT id) const;

    CWnd* m_pMainWnd = nullptr;
    const char* m_pszAppName;
    std::string m_helpFilePath;  // the program file's path with the extension ".HLP"
    const char* m_pszHelpFilePath;
};

CWinApp* AfxGetApp();
// The application's main window, or nullptr.
CWnd* AfxGetMainWnd();

// The program entry: makes the Qt application, then InitInstance and ExitInstance of the
// application object. The program's main calls it.
int AfxWinMain(int argc, char** argv);
