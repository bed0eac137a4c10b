// The application object, its main window, help, and the program entry.
#pragma once

#include <string>

#include "system/types.h"
#include "windowing/win_types.h"

class CWnd;

constexpr UINT HELP_CONTEXT = 0x0001;
constexpr DWORD HID_BASE_RESOURCE = 0x20000;

// Opens the help file with the desktop's viewer for it; FALSE when the file is missing or cannot
// be read, or no viewer could be started.
BOOL WinHelpA(HWND window, const char* helpFile, UINT command, ULONG_PTR data);
// The help page in the user's language where one lies beside it (`plumwick_de.html` beside
// `plumwick.html`), else `helpFile` itself.
std::string LocalisedHelpFile(const char* helpFile);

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

    // What the command line prints, the application object's to say: for --help, for --version,
    // and for a command line the program does not take (`reason`: what was wrong with it). The
    // layer only parses the command line and prints these; empty prints nothing.
    virtual std::string HelpText() const { return {}; }
    virtual std::string VersionText() const { return {}; }
    virtual std::string UsageErrorText(const std::string& reason) const { return reason + '\n'; }

    CWnd* m_pMainWnd = nullptr;
    const char* m_pszAppName;
    // What the program tells the window system about itself, set by the application object: its
    // version, and the id the desktop knows it by (its desktop entry's name). Null when not given.
    const char* m_pszVersion = nullptr;
    const char* m_pszDesktopId = nullptr;
    // The folder of the program's translations and their files' common start
    // (<name>_<language>.qm), loaded at the start when both are given.
    const char* m_pszTranslationsDir = nullptr;
    const char* m_pszTranslationsName = nullptr;
    std::string m_helpFilePath;  // the program file's path with the extension ".HLP"
    const char* m_pszHelpFilePath;
};

CWinApp* AfxGetApp();
// The application's main window, or nullptr.
CWnd* AfxGetMainWnd();

// The program entry. The command line first, before any window system is asked for: --help and
// --version print and end the program (0), anything else unknown is a usage error (2). With no
// arguments, or only Qt's own options, it makes the Qt application (no display to open a window
// on ends the program with one line on stderr and 1), loads Qt's translations for the user's
// language, then runs InitInstance and ExitInstance of the application object. The program's main
// calls it.
int AfxWinMain(int argc, char** argv);
