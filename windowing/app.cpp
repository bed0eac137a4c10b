#include "windowing/app.h"
#include "windowing/message_box.h"

#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QStringList>
#include <QTranslator>
#include <QUrl>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "system/module.h"
#include "system/report.h"
#include "system/session_end.h"
#include "system/translate.h"
#include "windowing/desktop.h"
#include "windowing/dialog.h"
#include "windowing/win_types.h"
#include "windowing/window.h"

namespace {

CWinApp* g_app = nullptr;
// Qt's X11 platform sends window pictures without shared memory where this is set.
const char* const kNoSharedMemory = "QT_XCB_NO_MITSHM";

std::string HelpFilePath() {
    char path[4096];
    if (GetModuleFileNameA(nullptr, path, sizeof path) == 0) {
        return {};
    }
    std::string help = path;
    std::size_t slash = help.find_last_of('/');
    std::size_t dot = help.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        help.erase(dot);
    }
    return help + ".HLP";
}

// The command line. The program reads none of its own beyond --help and --version; Qt's own
// options are let through to the Qt application, which takes them.
constexpr int kGoOn = -1;

const char* const kQtValueOptions[] = {
    "platform",        "platformpluginpath", "platformtheme", "plugin",
    "qwindowgeometry", "qwindowicon",        "qwindowtitle",  "session",
    "display",         "geometry",           "style",         "stylesheet"};
const char* const kQtFlagOptions[] = {"reverse", "widgetcount"};

void Print(std::FILE* stream, const std::string& text) {
    std::fputs(text.c_str(), stream);
}

int UsageError(const CWinApp& app, const QString& reason) {
    Print(stderr, app.UsageErrorText(reason.toLocal8Bit().toStdString()));
    return 2;
}

// kGoOn, or the exit code when the command line was all there is to do.
int RunCommandLine(const CWinApp& app, int argc, char** argv) {
    if (argc <= 1) {
        return kGoOn;
    }
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    QCommandLineParser parser;
    // "-platform xcb" is one option, as Qt reads it.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    parser.addOption(help);
    parser.addOption(version);
    for (const char* name : kQtValueOptions) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char* name : kQtFlagOptions) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    // Unknown options are collected, not fatal: only a Qt option without its value is an error.
    if (!parser.parse(arguments) && parser.unknownOptionNames().isEmpty()) {
        return UsageError(app, parser.errorText());
    }
    if (parser.isSet(help)) {
        Print(stdout, app.HelpText());
        return 0;
    }
    if (parser.isSet(version)) {
        Print(stdout, app.VersionText());
        return 0;
    }
    // A launcher may pass a file or an address: the window opens all the same.
    QStringList ignored;
    for (const QString& name : parser.unknownOptionNames()) {
        ignored << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    }
    ignored << parser.positionalArguments();
    if (!ignored.isEmpty()) {
        ReportLine("ignoring the command line: " + ignored.join(' ').toLocal8Bit().toStdString());
    }
    return kGoOn;
}

// Without a window system the Qt application cannot be made, and Qt ends the process with an
// abort. While it is being made, Qt's messages are held back; its fatal one becomes exit code 1
// and a line of ours followed by Qt's own messages, and once the application stands the held
// messages go out as they would have.
struct HeldMessage {
    QtMsgType type;
    std::string category;
    QString text;
};
std::vector<HeldMessage>* g_heldMessages = nullptr;

std::string NoWindowSystemReason() {
    auto variable = [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value != nullptr ? value : "");
    };
    const std::string platform = variable("QT_QPA_PLATFORM");
    const std::string x11 = variable("DISPLAY");
    const std::string wayland = variable("WAYLAND_DISPLAY");
    if (platform.empty() && x11.empty() && wayland.empty()) {
        return "no display to open a window on (DISPLAY and WAYLAND_DISPLAY are not set)";
    }
    if (!x11.empty() && (platform.empty() || platform.rfind("xcb", 0) == 0)) {
        return "cannot open a window on display \"" + x11 + "\"";
    }
    return "cannot start the window system (Qt platform \"" +
           (platform.empty() ? std::string("default") : platform) + "\")";
}

// A platform, an X display or a Wayland display given, in the environment or as Qt's option.
bool WindowSystemNamed(int argc, char** argv) {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return true;
        }
    }
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "-platform" || argument == "--platform" ||
            argument.starts_with("-platform=") || argument.starts_with("--platform=")) {
            return true;
        }
    }
    return false;
}

void HoldStartupMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        // Our line first, then Qt's own explanation, which names what it tried.
        ReportLine(NoWindowSystemReason());
        g_heldMessages->push_back(
            {type, context.category != nullptr ? context.category : "", text});
        for (const HeldMessage& held : *g_heldMessages) {
            const bool named = !held.category.empty() && held.category != "default";
            std::fprintf(stderr, "%s%s%s\n", named ? held.category.c_str() : "", named ? ": " : "",
                         held.text.toLocal8Bit().constData());
        }
        std::fflush(stderr);
        std::_Exit(1);
    }
    g_heldMessages->push_back({type, context.category != nullptr ? context.category : "", text});
}

class WindowSystemStart {
  public:
    WindowSystemStart() : m_previous(qInstallMessageHandler(HoldStartupMessage)) {
        g_heldMessages = &m_held;
    }
    ~WindowSystemStart() { Started(); }
    // The application stands: the held messages go out.
    void Started() {
        if (g_heldMessages != &m_held) {
            return;
        }
        qInstallMessageHandler(m_previous);
        g_heldMessages = nullptr;
        for (const HeldMessage& message : m_held) {
            QMessageLogContext context(nullptr, 0, nullptr, message.category.c_str());
            qt_message_output(message.type, context, message.text);
        }
        m_held.clear();
    }
    WindowSystemStart(const WindowSystemStart&) = delete;
    WindowSystemStart& operator=(const WindowSystemStart&) = delete;

  private:
    QtMessageHandler m_previous;
    std::vector<HeldMessage> m_held;
};

}  // namespace

std::string LocalisedHelpFile(const char* helpFile) {
    const QFileInfo page(QString::fromLocal8Bit(helpFile));
    for (const QString& language : QLocale().uiLanguages()) {
        const QString code = language.section(QLatin1Char('-'), 0, 0).toLower();
        if (code == QLatin1String("en")) {
            break;  // the page itself
        }
        // A language code is letters only, so it names a sibling and nothing else.
        bool letters = code.size() >= 2 && code.size() <= 3;
        for (const QChar c : code) {
            letters = letters && c >= QLatin1Char('a') && c <= QLatin1Char('z');
        }
        const QString sibling = page.path() + QLatin1Char('/') + page.completeBaseName() +
                                QLatin1Char('_') + code + QLatin1Char('.') + page.suffix();
        if (letters && QFileInfo(sibling).isFile()) {
            return sibling.toLocal8Bit().toStdString();
        }
    }
    return helpFile;
}

BOOL WinHelpA(HWND, const char* helpFile, UINT, ULONG_PTR) {
    if (helpFile == nullptr || *helpFile == '\0') {
        return FALSE;
    }
    // The viewer is started detached and cannot tell of a file it could not open, so the file is
    // looked at here first. There is no topic lookup on this desktop: the viewer gets the file.
    QFile file(QString::fromStdString(LocalisedHelpFile(helpFile)));
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly)) {
        return FALSE;
    }
    file.close();
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()))
               ? TRUE
               : FALSE;
}

CWinApp::CWinApp(const char* appName)
    : m_pszAppName(appName != nullptr ? appName : AfxGetAppName()),
      m_helpFilePath(HelpFilePath()),
      m_pszHelpFilePath(m_helpFilePath.c_str()) {
    g_app = this;
}

CWinApp::~CWinApp() {
    if (g_app == this) {
        g_app = nullptr;
    }
}

void CWinApp::OnHelp() {
    CDialog* dialog = AfxGetHelpDialog();
    if (dialog == nullptr) {
        dialog = dynamic_cast<CDialog*>(m_pMainWnd);
    }
    WinHelp(HID_BASE_RESOURCE + (dialog != nullptr ? dialog->GetTemplateId() : 0), HELP_CONTEXT);
}

void CWinApp::WinHelp(DWORD data, UINT command) {
    HWND window = m_pMainWnd != nullptr ? m_pMainWnd->GetSafeHwnd() : nullptr;
    if (!WinHelpA(window, m_pszHelpFilePath, command, data)) {
        // Owned by the window whose F1 asked, which may be a dialog in front of the main window.
        CWnd* owner = AfxGetHelpDialog();
        if (owner == nullptr || owner->GetWidget() == nullptr) {
            owner = m_pMainWnd;
        }
        RunMessageBox(owner, Translated(QT_TRANSLATE_NOOP("Plumwick", "Failed to launch help.")),
                      m_pszAppName, MB_ICONEXCLAMATION | MB_OK);
    }
}

CWinApp* AfxGetApp() {
    return g_app;
}

CWnd* AfxGetMainWnd() {
    return g_app != nullptr ? g_app->m_pMainWnd : nullptr;
}

int AfxWinMain(int argc, char** argv) {
    CWinApp* app = AfxGetApp();
    if (app != nullptr) {
        if (const int code = RunCommandLine(*app, argc, argv); code != kGoOn) {
            return code;
        }
    }
    // Nothing to open a window on: said in our one line, before Qt's platform gives up in four.
    if (!WindowSystemNamed(argc, argv)) {
        ReportLine(NoWindowSystemReason());
        return 1;
    }
    WindowSystemStart start;
    LeaveAbsentSessionBusAlone();
    // The windows are small: their pictures go to the X server over the connection. Through
    // shared memory each one also brings an event back, which wakes the program a second time
    // for every repaint of the status line. Only the program's own connection goes without.
    const bool sharedMemoryNamed = qEnvironmentVariableIsSet(kNoSharedMemory);
    if (!sharedMemoryNamed) {
        qputenv(kNoSharedMemory, "1");
    }
    QApplication application(argc, argv);
    if (!sharedMemoryNamed) {
        qunsetenv(kNoSharedMemory);  // what the program starts decides for itself
    }
    start.Started();
    // Windows end the program by ending its main dialog, not by closing the last window.
    QApplication::setQuitOnLastWindowClosed(false);
    AfxInstallSessionEnd([] {
        CWnd* main = AfxGetMainWnd();
        if (main != nullptr && main->GetSafeHwnd() != nullptr) {
            main->SendMessage(WM_ENDSESSION, TRUE, 0);
        }
    });
    if (app == nullptr) {
        return 1;
    }
    // The desktop entry the windows belong to (a Wayland compositor finds the name and icon by
    // it), and the standard buttons in the user's language.
    if (app->m_pszDesktopId != nullptr) {
        QGuiApplication::setDesktopFileName(QString::fromLatin1(app->m_pszDesktopId));
    }
    if (app->m_pszVersion != nullptr) {
        QCoreApplication::setApplicationVersion(QString::fromLatin1(app->m_pszVersion));
    }
    QTranslator qtTranslations;
    if (qtTranslations.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(&qtTranslations);
    }
    // The program's own texts, where the application object says they are.
    if (app->m_pszTranslationsDir != nullptr && app->m_pszTranslationsName != nullptr) {
        LoadProgramTranslations(app->m_pszTranslationsDir, app->m_pszTranslationsName);
    }
    if (app->InitInstance()) {
        application.exec();
    }
    return app->ExitInstance();
}
