// The program as it starts from a shell or a launcher: --help and --version answer without any
// display, any other option or argument is ignored with one line, and without a display the
// program says so in one line instead of aborting. On a display, with no arguments, the window
// opens as before, tied to its desktop entry and carrying every size of its icon, and F1 hands the
// help file to the desktop's viewer. The start also loads Qt's own translations (a probe program on
// the same start).
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "build_settings.h"
#include "system/signature.h"
#include "tests/app/desktop_session.h"
#include "tests/support/scratch.h"

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::seconds kWait(30);
const std::string kMainTitle = "Korvane Games Download Utility";

struct Case {
    QStringList arguments;
    int code;
    std::string out;  // exactly, or empty for "nothing"; "~" + text: contains text
    std::string err;
};

void ExpectText(const std::string& actual, const std::string& expected, const char* stream) {
    if (expected.rfind("~", 0) == 0) {
        EXPECT_NE(actual.find(expected.substr(1)), std::string::npos) << stream << ": " << actual;
    } else {
        EXPECT_EQ(actual, expected) << stream;
    }
}

TEST(CommandLine, AnswersWithoutADisplayAndIgnoresWhatItDoesNotKnow) {
    ScratchEnv env;
    // The key lines as the build's keys give them (none by default).
    std::string keyLines;
    std::istringstream keys(LIST_PUBLIC_KEYS);
    for (std::string key; std::getline(keys, key, ';');) {
        keyLines += "List key: " + MinisignKeyIdText(ParseMinisignPublicKey(key)->keyId) + "\n";
    }
    const std::string version = "Plumwick 1.0\nList server: " LIST_SERVER_HOST "\n" +
                                (keyLines.empty() ? std::string("List keys: none\n") : keyLines);
    const std::string help =
        "Usage: Plumwick [--help | --version]\n\n"
        "Opens the download window; any other argument is ignored.\n"
        "Installers and the game list are downloaded into ${TMPDIR:-/var/tmp}/Plumwick-<uid>/.\n\n"
        "Options:\n"
        "  -h, --help      Show this help and exit.\n"
        "  -v, --version   Show the version and the list server, and exit.\n";
    const std::string hint = "Try 'Plumwick --help' for more information.\n";
    // Ignored, the start goes on, and here it ends for want of a display.
    const std::string noDisplay =
        "Plumwick: no display to open a window on (DISPLAY and WAYLAND_DISPLAY are not set)\n";
    auto ignoring = [&](const std::string& what) {
        return "Plumwick: ignoring the command line: " + what + "\n" + noDisplay;
    };
    const Case cases[] = {
        {{"--help"}, 0, help, ""},
        {{"-h"}, 0, help, ""},
        {{"--version"}, 0, version, ""},
        {{"-v"}, 0, version, ""},
        {{"--bogus"}, 1, "", ignoring("--bogus")},
        {{"-x"}, 1, "", ignoring("-x")},
        {{"file:///x", "%U", "--bogus"}, 1, "", ignoring("--bogus file:///x %U")},
        {{"--version", "--bogus"}, 0, version, ""},
        {{"extra", "--help"}, 0, help, ""},
        // A Qt option without its value cannot be passed on.
        {{"-platform"}, 2, "", "Plumwick: Missing value after '-platform'.\n" + hint},
        // Qt's own options are Qt's: they pass.
        {{"-platform", "offscreen", "--version"}, 0, version, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const ProgramOutcome outcome =
            RunToEnd(PLUMWICK_PROGRAM, c.arguments, HeadlessEnvironment());
        EXPECT_TRUE(outcome.normalExit);
        EXPECT_EQ(outcome.code, c.code);
        ExpectText(outcome.out, c.out, "stdout");
        ExpectText(outcome.err, c.err, "stderr");
    }
}

// No display named: one line of ours, before Qt's platform is tried. A display named that cannot
// be opened: our line, then Qt's account of what it tried.
TEST(CommandLine, WithoutADisplayTheProgramSaysSoAndEndsWithOne) {
    ScratchEnv env;
    // A display number nobody serves.
    int unused = 40;
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(unused))) {
        ++unused;
    }
    QProcessEnvironment unreachable = HeadlessEnvironment();
    unreachable.insert("DISPLAY", QStringLiteral(":%1").arg(unused));
    struct Display {
        QProcessEnvironment environment;
        std::string line;
        bool qtExplains;
    };
    const Display displays[] = {
        {HeadlessEnvironment(),
         "Plumwick: no display to open a window on (DISPLAY and WAYLAND_DISPLAY are not set)\n",
         false},
        {unreachable,
         "Plumwick: cannot open a window on display \":" + std::to_string(unused) + "\"\n", true},
    };
    for (const Display& display : displays) {
        const ProgramOutcome outcome = RunToEnd(PLUMWICK_PROGRAM, {}, display.environment);
        EXPECT_TRUE(outcome.normalExit) << "no abort";
        EXPECT_EQ(outcome.code, 1);
        EXPECT_EQ(outcome.err.substr(0, display.line.size()), display.line);
        if (display.qtExplains) {
            EXPECT_NE(outcome.err.find("no Qt platform plugin could be initialized"),
                      std::string::npos)
                << outcome.err;
        } else {
            EXPECT_EQ(outcome.err, display.line);
        }
        EXPECT_EQ(outcome.out, "");
    }
    // It ended before anything of the run: no lock taken, nothing in the private folder.
    EXPECT_FALSE(FileExists(env.Path("run/Plumwick.lock")));
    EXPECT_TRUE(fs::is_empty(env.Path("tmp")));
}

TEST(Start, LoadsQtsTranslationsForTheUsersLanguageAndNamesTheDesktopEntry) {
    ScratchEnv env;
    struct Language {
        const char* lang;
        const char* language;  // LANGUAGE, or nullptr
        const char* buttons;
    };
    for (const Language& language :
         {Language{"de_DE.UTF-8", "de", "&Ja &Nein"}, Language{"fr_FR.UTF-8", nullptr, "&Oui &Non"},
          Language{"C.UTF-8", nullptr, "&Yes &No"}}) {
        SCOPED_TRACE(language.lang);
        QProcessEnvironment environment = HeadlessEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"}) {
            environment.remove(variable);
        }
        environment.insert("LANG", language.lang);
        if (language.language != nullptr) {
            environment.insert("LANGUAGE", language.language);
        }
        const ProgramOutcome outcome = RunToEnd(START_PROBE, {}, environment);
        EXPECT_EQ(outcome.code, 0) << outcome.err;
        EXPECT_NE(outcome.out.find(std::string("buttons: ") + language.buttons + "\n"),
                  std::string::npos)
            << outcome.out;
        EXPECT_NE(outcome.out.find("desktop file name: example.test.StartProbe\n"),
                  std::string::npos)
            << outcome.out;
        EXPECT_NE(outcome.out.find("version: 7.1\n"), std::string::npos) << outcome.out;
    }
}

// The value of `key` in the installed-to-be desktop entry.
std::string DesktopEntry(const std::string& key) {
    const std::string entry = ReadFile(PLUMWICK_DESKTOP_ENTRY);
    QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^%1=(.*)$").arg(QString::fromStdString(key)),
                           QRegularExpression::MultilineOption)
            .match(QString::fromStdString(entry));
    return match.hasMatch() ? match.captured(1).toStdString() : "<none>";
}

std::string Xprop(const std::string& display, const std::string& window, const char* property) {
    QProcess xprop;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", QString::fromStdString(display));
    xprop.setProcessEnvironment(environment);
    // No cut: the icons alone are over a megabyte of text.
    xprop.start(QStringLiteral("xprop"),
                {"-len", "100000000", "-id", QString::fromStdString(window), property});
    xprop.waitForFinished(10000);
    return xprop.readAllStandardOutput().toStdString();
}

TEST(Start, OnADisplayTheWindowBelongsToItsDesktopEntryAndF1OpensTheHelpFile) {
    ScratchEnv env;
    CXvfb xvfb;
    ASSERT_TRUE(xvfb.Start()) << xvfb.Error();

    // A copy of the program installed with its help page, and a viewer that notes what it got.
    MakeDirs(env.Path("bin"));
    const std::string program = env.Path("bin/Plumwick");
    fs::copy_file(PLUMWICK_PROGRAM, program);
    const std::string page = env.Path("share/doc/plumwick/plumwick.html");
    MakeDirs(env.Path("share/doc/plumwick"));
    WriteFile(page, "<p>help</p>");

    QProcessEnvironment environment = HeadlessEnvironment();
    environment.insert("DISPLAY", QString::fromStdString(xvfb.Display()));
    environment.insert("QT_QPA_PLATFORM", "xcb");
    PutRecordingViewerFirst(environment, env.Path("viewer"));
    // The list request is refused at once; the window stays with its instructions.
    environment.insert("http_proxy", "http://127.0.0.1:1");
    CProgramRun run;
    ASSERT_TRUE(run.Start(program, environment, env.Path("program.out")));
    std::vector<std::string> windows;
    ASSERT_TRUE(WaitUntil(
        [&] {
            windows = VisibleWindows(xvfb.Display(), kMainTitle);
            return windows.size() == 1 || !run.Running();
        },
        kWait));
    ASSERT_EQ(windows.size(), 1u) << run.Stderr();

    // X11 finds the desktop entry by the window's class, Wayland by the desktop file name.
    EXPECT_EQ(DesktopEntry("StartupWMClass"), "Plumwick");
    EXPECT_EQ(DesktopEntry("Icon"), PLUMWICK_APP_ID);
    EXPECT_EQ(DesktopEntry("TryExec"), "Plumwick");
    const std::string wmClass = Xprop(xvfb.Display(), windows[0], "WM_CLASS");
    EXPECT_NE(wmClass.find("\"Plumwick\", \"" + DesktopEntry("StartupWMClass") + "\""),
              std::string::npos)
        << wmClass;
    // Every size of the icon, drawn and exported, for the window system to choose from.
    const std::string icons = Xprop(xvfb.Display(), windows[0], "_NET_WM_ICON");
    std::set<int> sizes;
    QRegularExpressionMatchIterator found =
        QRegularExpression(QStringLiteral("Icon \\((\\d+) x (\\d+)\\)"))
            .globalMatch(QString::fromStdString(icons));
    while (found.hasNext()) {
        QRegularExpressionMatch icon = found.next();
        EXPECT_EQ(icon.captured(1), icon.captured(2));
        sizes.insert(icon.captured(1).toInt());
    }
    EXPECT_EQ(sizes, (std::set<int>{16, 32, 48, 64, 128, 256}));

    // F1: the viewer gets the installed help page.
    Xdotool(xvfb.Display(),
            {"windowfocus", "--sync", QString::fromStdString(windows[0]), "key", "F1"});
    ASSERT_TRUE(WaitUntil([&] { return FileExists(env.Path("viewer/opened")); }, kWait));
    EXPECT_EQ(ReadFile(env.Path("viewer/opened")), "file://" + page + "\n");
    EXPECT_TRUE(VisibleWindows(xvfb.Display(), "Plumwick").empty());

    // Without the file the viewer is not asked, and the user is told.
    fs::remove(env.Path("viewer/opened"));
    fs::remove(page);
    Xdotool(xvfb.Display(),
            {"windowfocus", "--sync", QString::fromStdString(windows[0]), "key", "F1"});
    EXPECT_TRUE(
        WaitUntil([&] { return VisibleWindows(xvfb.Display(), "Plumwick").size() == 1; }, kWait));
    EXPECT_FALSE(FileExists(env.Path("viewer/opened")));
    EXPECT_TRUE(run.Running());
}

}  // namespace
