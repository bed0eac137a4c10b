#include "tests/app/desktop_session.h"

#include <signal.h>
#include <sys/prctl.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "tests/support/scratch.h"

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(30);
constexpr auto kStopTimeout = std::chrono::seconds(10);
constexpr auto kToolTimeout = std::chrono::seconds(30);

// A child that outlives a test process killed on its time-out would hold a display or a port.
void DieWithTheTest(QProcess& process) {
    // The modifier runs in the child between fork and exec, and the death signal stays set across
    // exec. It must therefore be installed before start().
    process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// With `gently` the child gets SIGTERM and ten seconds to clean up, then SIGKILL. Without it
// SIGKILL comes at once. A child that never started or has already ended is left alone.
void StopProcess(QProcess& process, bool gently) {
    if (process.state() == QProcess::NotRunning) {
        return;
    }
    if (gently) {
        process.terminate();
        if (process.waitForFinished(static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(kStopTimeout).count()))) {
            return;
        }
    }
    process.kill();
    // SIGKILL cannot be caught, so this waits without a limit and reaps the child before its
    // QProcess is destroyed.
    process.waitForFinished(-1);
}

}  // namespace

// Waiting for the end also drains both output pipes into QProcess's buffers, so a talkative
// program does not block on a full pipe. A program that cannot start, or runs past 30 seconds,
// gives an untouched ProgramOutcome, and what it wrote is dropped.
ProgramOutcome RunToEnd(const std::string& program, const QStringList& arguments,
                        const QProcessEnvironment& environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QString::fromStdString(program), arguments);
    ProgramOutcome outcome;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return outcome;
    }
    outcome.normalExit = process.exitStatus() == QProcess::NormalExit;
    outcome.code = process.exitCode();
    outcome.out = process.readAllStandardOutput().toStdString();
    outcome.err = process.readAllStandardError().toStdString();
    return outcome;
}

void UseSuiteLeakSuppressions(QProcessEnvironment& environment) {
    if (!environment.contains("LSAN_OPTIONS")) {
        environment.insert("LSAN_OPTIONS",
                           "suppressions=" PLUMWICK_SOURCE_DIR "/tests/sanitizer/lsan.supp");
    }
}

QProcessEnvironment HeadlessEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        environment.remove(variable);
    }
    UseSuiteLeakSuppressions(environment);
    return environment;
}

QProcessEnvironment ProgramEnvironment(const std::string& display, int proxyPort) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* variable : {"no_proxy", "NO_PROXY", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                 "all_proxy", "ALL_PROXY"}) {
        environment.remove(variable);
    }
    environment.insert("http_proxy", QStringLiteral("http://127.0.0.1:%1").arg(proxyPort));
    environment.insert("DISPLAY", QString::fromStdString(display));
    environment.insert("QT_QPA_PLATFORM", "xcb");
    UseSuiteLeakSuppressions(environment);
    return environment;
}

// The condition is tested before the clock, so it runs at least once even with a zero timeout.
// With 120 ms and a quick condition it is tested at about 0, 50, 100 and 150 ms, and the last
// failure returns false. A slow condition can overrun the deadline, since it is not interrupted.
// No Qt events are processed between tests.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

CXvfb::~CXvfb() {
    StopProcess(m_process, true);
}

bool HasSanitizerReport(const std::string& output) {
    // Undefined-behaviour findings are printed as "runtime error:" after the source position,
    // without the tool's name on that line, hence the last mark.
    for (const char* mark : {"AddressSanitizer", "LeakSanitizer", "UndefinedBehaviorSanitizer",
                             "ThreadSanitizer", "runtime error:"}) {
        if (output.find(mark) != std::string::npos) {
            return true;
        }
    }
    return false;
}

bool CXvfb::Start(const std::string& screen) {
    DieWithTheTest(m_process);
    // Standard output carries the display number here, so Xvfb's messages must stay out of it;
    // they are used for the error text instead.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    // Xvfb writes the display it chose to the -displayfd descriptor once it accepts clients.
    // Without -noreset it would reset whenever its last client leaves (a killed program), and
    // refuse the next one for that moment.
    m_process.start(QStringLiteral("Xvfb"),
                    {"-displayfd", "1", "-screen", "0", QString::fromStdString(screen), "-nolisten",
                     "tcp", "-noreset"});
    if (!m_process.waitForStarted()) {
        m_error = "Xvfb did not start: " + m_process.errorString().toStdString();
        return false;
    }
    QByteArray out;
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    // The number may arrive in pieces, so output is gathered until its newline. The loop also ends
    // when Xvfb exits, which spares a failed start the full timeout.
    while (!out.contains('\n') && std::chrono::steady_clock::now() < deadline &&
           m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(100);
        out += m_process.readAllStandardOutput();
    }
    // Output of "99\n" gives "99" and so the display ":99". Without the newline the number could
    // be cut short and is refused.
    const QByteArray number = out.left(out.indexOf('\n')).trimmed();
    if (!out.contains('\n') || number.isEmpty()) {
        m_error = "Xvfb named no display: " + m_process.readAllStandardError().toStdString();
        return false;
    }
    m_display = ":" + number.toStdString();
    return true;
}

CWindowManager::~CWindowManager() {
    StopProcess(m_process, true);
}

bool CWindowManager::Start(const std::string& display) {
    DieWithTheTest(m_process);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", QString::fromStdString(display));
    // Its themes come from the system's data folders, not from the test's scratch ones.
    environment.remove("XDG_DATA_DIRS");
    environment.remove("XDG_CONFIG_DIRS");
    m_process.setProcessEnvironment(environment);
    m_process.setStandardInputFile(QProcess::nullDevice());
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(QStringLiteral("openbox"), {"--sm-disable"});
    if (!m_process.waitForStarted()) {
        m_error = "openbox did not start: " + m_process.errorString().toStdString();
        return false;
    }
    // wmctrl names the window manager once it has taken the display.
    const bool managing = WaitUntil(
        [&] {
            // Until a window manager answers, wmctrl gives no such line and the query is simply
            // repeated.
            for (const std::string& line : Wmctrl(display, {"-m"})) {
                if (line == "Name: Openbox") {
                    return true;
                }
            }
            // An exit of openbox ends the wait early and makes `managing` true as well, so the
            // check after the wait has to look at the process again.
            return m_process.waitForFinished(0);
        },
        kStartTimeout);
    // It may have ended after setting up the display (no theme, say).
    if (!managing || m_process.waitForFinished(0) || m_process.state() != QProcess::Running) {
        m_error = "openbox did not take the display: " + m_process.readAll().toStdString();
        return false;
    }
    return true;
}

namespace {

// The tool's exit code is not looked at: a search that finds nothing, a tool that is not installed
// and one that hangs for 30 seconds all give an empty list. Blank lines are dropped, so each
// element holds text.
std::vector<std::string> RunTool(const char* name, const std::string& display,
                                 const QStringList& arguments) {
    QProcess tool;
    DieWithTheTest(tool);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", QString::fromStdString(display));
    tool.setProcessEnvironment(environment);
    tool.start(QString::fromLatin1(name), arguments);
    if (!tool.waitForFinished(static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(kToolTimeout).count()))) {
        StopProcess(tool, false);
        return {};
    }
    std::vector<std::string> lines;
    std::istringstream out(tool.readAllStandardOutput().toStdString());
    for (std::string line; std::getline(out, line);) {
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

}  // namespace

std::vector<std::string> Xdotool(const std::string& display, const QStringList& arguments) {
    return RunTool("xdotool", display, arguments);
}

std::vector<std::string> Xprop(const std::string& display, const QStringList& arguments) {
    return RunTool("xprop", display, arguments);
}

std::vector<std::string> Wmctrl(const std::string& display, const QStringList& arguments) {
    return RunTool("wmctrl", display, arguments);
}

std::string ActiveWindow(const std::string& display) {
    const std::vector<std::string> lines = Xdotool(display, {"getactivewindow"});
    return lines.empty() ? std::string() : lines.front();
}

// xdotool treats the name as a regular expression. The anchors make it match the whole title:
// "Plumwick" must not also find "Plumwick message: Installer Ready". Special characters in `title`
// keep their pattern meaning.
std::vector<std::string> VisibleWindows(const std::string& display, const std::string& title) {
    return Xdotool(
        display, {"search", "--onlyvisible", "--name", QString::fromStdString("^" + title + "$")});
}

// Gives the tests a foreign window to move the focus to. The caller owns `process` and must keep
// it alive as long as the window is needed. The result is empty unless exactly one such window
// shows up in time.
std::string OpenAnotherProgram(QProcess& process, const std::string& display) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", QString::fromStdString(display));
    process.setProcessEnvironment(environment);
    process.start("xmessage", {"-name", "other", "-title", "Other program", "another program"});
    std::vector<std::string> windows;
    WaitUntil([&] { return (windows = VisibleWindows(display, "Other program")).size() == 1; },
              std::chrono::seconds(30));
    return windows.size() == 1 ? windows[0] : std::string();
}

void PutRecordingViewerFirst(QProcessEnvironment& environment, const std::string& folder) {
    MakeDirs(folder);
    WriteFile(folder + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + folder + "/opened'\n");
    std::filesystem::permissions(folder + "/xdg-open", std::filesystem::perms::owner_all);
    // The folder goes in front so this xdg-open is found before the system's; the rest of PATH
    // stays usable.
    environment.insert("PATH", QString::fromStdString(folder) + ":" + environment.value("PATH"));
}

CProgramRun::~CProgramRun() {
    // This kills without giving the program a chance to clean up. A test that checks the clean-up
    // has to send its signal and wait for the exit first.
    StopProcess(m_process, false);
}

bool CProgramRun::Start(const std::string& binary, const QProcessEnvironment& environment,
                        const std::string& outputPath, const std::vector<int>& ignored) {
    // A test run from a background job or under nohup would hand its ignored signals on.
    m_process.setChildProcessModifier([ignored] {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        sigset_t ending;
        sigemptyset(&ending);
        for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
            ::signal(signal, SIG_DFL);
            sigaddset(&ending, signal);
        }
        // This comes after the defaults so that it wins: with SIGHUP in `ignored`, SIGHUP is first
        // reset and then ignored, while SIGTERM and SIGINT keep their default action.
        for (int signal : ignored) {
            ::signal(signal, SIG_IGN);
        }
        // A blocked signal mask is inherited across exec too, and would leave a SIGTERM from the
        // test pending instead of delivered.
        sigprocmask(SIG_UNBLOCK, &ending, nullptr);
    });
    m_process.setProcessEnvironment(environment);
    m_process.setStandardInputFile(QProcess::nullDevice());
    // Files rather than pipes: the program cannot stall on output nobody reads, and Stderr() can
    // be read while it is still running.
    m_process.setStandardOutputFile(QString::fromStdString(outputPath));
    m_stderrPath = outputPath + ".err";
    m_process.setStandardErrorFile(QString::fromStdString(m_stderrPath));
    m_process.start(QString::fromStdString(binary), {});
    return m_process.waitForStarted();
}

bool CProgramRun::Running() {
    // Also collects the exit of a program that has just ended.
    return !m_process.waitForFinished(0) && m_process.state() != QProcess::NotRunning;
}

bool CProgramRun::WaitForExit(std::chrono::milliseconds timeout) {
    // waitForFinished returns false for a process that has already ended, so without this check an
    // earlier exit would look like a time-out.
    if (m_process.state() == QProcess::NotRunning) {
        return true;
    }
    return m_process.waitForFinished(static_cast<int>(timeout.count()));
}

void CProgramRun::Signal(int signal) {
    const qint64 pid = m_process.processId();
    // The id is 0 when nothing is running, and kill with 0 would signal the test's own process
    // group.
    if (pid > 0) {
        kill(static_cast<pid_t>(pid), signal);
    }
}

std::string CProgramRun::Stderr() const {
    return ReadFile(m_stderrPath);
}
