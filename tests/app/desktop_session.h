// The real program on a real X display: a private Xvfb, optionally a window manager (openbox) on
// it, the program as a child process, and xdotool and wmctrl to find and drive its windows the
// way a user's desktop does. Every process started here ends with its owner object,
// and with the test process should that die first.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

// Polls `condition` until it holds or `timeout` has passed; true when it held.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

// True when a program's output holds a sanitizer's report.
bool HasSanitizerReport(const std::string& output);

// How a program run to its end ended; `normalExit` false also when it had to be killed.
struct ProgramOutcome {
    bool normalExit = false;
    int code = -1;
    std::string out;
    std::string err;
};

// Runs `program` with no input until it ends (killed after 30 s).
ProgramOutcome RunToEnd(const std::string& program, const QStringList& arguments,
                        const QProcessEnvironment& environment);

// The program's leak check at exit (in a sanitizer build) with the suite's suppressions for the
// system libraries, also when the test is started by hand; LSAN_OPTIONS already set are kept.
void UseSuiteLeakSuppressions(QProcessEnvironment& environment);

// No window system at all, as over ssh or in a service.
QProcessEnvironment HeadlessEnvironment();

// The program on `display` (xcb) with every request through the HTTP proxy on 127.0.0.1:`port`
// and no other proxy setting, so whatever list host the build was given reaches the test's
// server; in a sanitizer build, with the suite's leak suppressions.
QProcessEnvironment ProgramEnvironment(const std::string& display, int proxyPort);

class CXvfb {
  public:
    CXvfb() = default;
    ~CXvfb();
    CXvfb(const CXvfb&) = delete;
    CXvfb& operator=(const CXvfb&) = delete;

    // Starts Xvfb on a display it picks itself, with one screen of `screen` (WIDTHxHEIGHTxDEPTH);
    // false (reason in Error()) when none came up.
    bool Start(const std::string& screen = "800x600x24");
    const std::string& Display() const { return m_display; }
    const std::string& Error() const { return m_error; }

  private:
    QProcess m_process;
    std::string m_display;
    std::string m_error;
};

// The window manager on a display: openbox with its stock configuration (its frames, its Alt+F4),
// and no session management.
class CWindowManager {
  public:
    CWindowManager() = default;
    ~CWindowManager();
    CWindowManager(const CWindowManager&) = delete;
    CWindowManager& operator=(const CWindowManager&) = delete;

    // Starts it and waits until it manages the display; false (reason in Error()) otherwise.
    bool Start(const std::string& display);
    const std::string& Error() const { return m_error; }

  private:
    QProcess m_process;
    std::string m_error;
};

// Runs xdotool on `display` and returns its output lines (none when it found nothing).
std::vector<std::string> Xdotool(const std::string& display, const QStringList& arguments);
// The same for xprop, which reads a window's properties.
std::vector<std::string> Xprop(const std::string& display, const QStringList& arguments);
// The same for wmctrl, whose requests go through the window manager.
std::vector<std::string> Wmctrl(const std::string& display, const QStringList& arguments);

// The window the window manager has made active (its id as xdotool gives it), or empty.
std::string ActiveWindow(const std::string& display);

// The ids of the visible windows whose title is exactly `title`.
std::vector<std::string> VisibleWindows(const std::string& display, const std::string& title);

// Another program's window on `display`, as a user's other work holds the screen: xmessage titled
// "Other program", run by `process` until the caller ends it. Its id, empty when none came up.
std::string OpenAnotherProgram(QProcess& process, const std::string& display);

// A viewer of the test's own first on `environment`'s PATH: `folder`/xdg-open writes what it is
// asked to open to `folder`/opened, one argument a line.
void PutRecordingViewerFirst(QProcessEnvironment& environment, const std::string& folder);

class CProgramRun {
  public:
    CProgramRun() = default;
    ~CProgramRun();
    CProgramRun(const CProgramRun&) = delete;
    CProgramRun& operator=(const CProgramRun&) = delete;

    // Starts `binary` with no arguments in `environment`, with the signal dispositions a desktop
    // session gives, except that the `ignored` signals start ignored (as nohup or a background
    // job leaves them); its output goes to `outputPath` (stdout) and `outputPath`.err (stderr).
    bool Start(const std::string& binary, const QProcessEnvironment& environment,
               const std::string& outputPath, const std::vector<int>& ignored = {});
    bool Running();
    // True when the program ended within `timeout`.
    bool WaitForExit(std::chrono::milliseconds timeout);
    bool ExitedNormally() const { return m_process.exitStatus() == QProcess::NormalExit; }
    int ExitCode() const { return m_process.exitCode(); }
    void Signal(int signal);
    std::string Stderr() const;

  private:
    QProcess m_process;
    std::string m_stderrPath;
};
