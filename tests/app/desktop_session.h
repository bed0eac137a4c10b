// The real program on a real X display: a private Xvfb, the program as a child process, and
// xdotool to find and drive its windows. Every process started here ends with its owner object,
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

// Runs xdotool on `display` and returns its output lines (none when it found nothing).
std::vector<std::string> Xdotool(const std::string& display, const QStringList& arguments);

// The ids of the visible windows whose title is exactly `title`.
std::vector<std::string> VisibleWindows(const std::string& display, const std::string& title);

class CProgramRun {
  public:
    CProgramRun() = default;
    ~CProgramRun();
    CProgramRun(const CProgramRun&) = delete;
    CProgramRun& operator=(const CProgramRun&) = delete;

    // Starts `binary` with no arguments in `environment`; its output goes to `outputPath`
    // (stdout) and `outputPath`.err (stderr).
    bool Start(const std::string& binary, const QProcessEnvironment& environment,
               const std::string& outputPath);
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
