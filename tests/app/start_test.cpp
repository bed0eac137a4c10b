// The program's start as the user meets it beyond the command line: a temporary folder it cannot
// use is named with its reason, a second launch brings the running window forward and ends
// quietly, and the window speaks the user's language, from its own translations only.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/app/desktop_session.h"
#include "tests/support/scratch.h"

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::seconds kWait(30);
// The title the window searches look for, and also what the C.UTF-8 run expects, so the
// untranslated title is spelled in one place.
const std::string kMainTitle = "Korvane Games Download Utility";

// Each case puts its own obstacle in the way, runs the program to its end with TMPDIR set, and
// expects exit code 1, exactly one line on stderr and nothing on stdout.
TEST(Start, ATemporaryFolderThatCannotBeUsedIsNamedWithItsReasonAndEndsWithOne) {
    ScratchEnv env;
    const std::string base = env.Path("base");
    MakeDirs(base);
    // The program's own folder inside TMPDIR carries the effective user id: for user 1000 it is
    // base/Plumwick-1000. The obstacles must be built at exactly this path to be met.
    const std::string folder = base + "/Plumwick-" + std::to_string(geteuid());
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string tmpdir;
        std::string line;
    };
    // The lambdas only describe the obstacles and run later, one per round, because they all claim
    // the same path. They capture by reference, so env and folder must outlive this array.
    const Case cases[] = {
        {"link", [&] { fs::create_directory_symlink(env.Path("tmp"), folder); }, base,
         "Plumwick: cannot use the temporary folder " + folder + ": it is a symbolic link\n"},
        {"file", [&] { WriteFile(folder, ""); }, base,
         "Plumwick: cannot use the temporary folder " + folder + ": it is not a folder\n"},
        {"group access",
         [&] {
             fs::create_directory(folder);
             // With no option given, permissions() replaces the mode, so the folder ends up as
             // 0750 whatever the umask was: the owner's full access plus read and search for the
             // group.
             fs::permissions(folder,
                             fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
         },
         base,
         "Plumwick: cannot use the temporary folder " + folder +
             ": other users have access to it\n"},
        // A usable folder whose lock cannot be opened: a link in the lock's place.
        {"lock is a link",
         [&] {
             fs::create_directory(folder);
             // Exactly 0700, so that the folder itself is accepted and the run gets as far as the
             // lock.
             fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
             fs::create_symlink(env.Path("elsewhere"), folder + "/Plumwick.lock");
         },
         base, "Plumwick: cannot take the lock " + folder + "/Plumwick.lock\n"},
        {"missing", [] {}, env.Path("gone"),
         "Plumwick: cannot use the temporary folder " + env.Path("gone") + "/Plumwick-" +
             std::to_string(geteuid()) + ": No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's obstacle. remove_all deletes a symbolic link itself and not
        // its target, so the "link" case leaves env's tmp folder alone, and a path that does not
        // exist is no error.
        fs::remove_all(folder);
        c.make();
        QProcessEnvironment environment = HeadlessEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("TMPDIR", QString::fromStdString(c.tmpdir));
        environment.insert("LC_ALL", "C.UTF-8");  // the reason as the test spells it
        environment.insert("http_proxy", "http://127.0.0.1:1");
        const ProgramOutcome outcome = RunToEnd(PLUMWICK_PROGRAM, {}, environment);
        EXPECT_TRUE(outcome.normalExit);
        EXPECT_EQ(outcome.code, 1);
        // The whole of stderr is compared, so one additional warning from a library would fail the
        // case too.
        EXPECT_EQ(outcome.err, c.line);
        EXPECT_EQ(outcome.out, "");
    }
}

// One first program runs through the whole test, and each round starts a second one with the same
// environment on the same display. The window id found at the beginning is what later checks
// compare with, so a new window with the same title would not pass.
TEST(Start, ASecondLaunchBringsTheRunningWindowForwardAndEndsQuietly) {
    ScratchEnv env;
    CXvfb xvfb;
    ASSERT_TRUE(xvfb.Start()) << xvfb.Error();
    // Activating and minimising are requests to a window manager, which a bare X server lacks. It
    // needs the display, so it starts after the server.
    CWindowManager wm;
    ASSERT_TRUE(wm.Start(xvfb.Display())) << wm.Error();

    QProcessEnvironment environment = HeadlessEnvironment();
    environment.insert("DISPLAY", QString::fromStdString(xvfb.Display()));
    environment.insert("QT_QPA_PLATFORM", "xcb");
    PutRecordingViewerFirst(environment, env.Path("viewer"));
    environment.insert("http_proxy", "http://127.0.0.1:1");
    CProgramRun first;
    ASSERT_TRUE(first.Start(PLUMWICK_PROGRAM, environment, env.Path("first.out")));
    std::vector<std::string> windows;
    ASSERT_TRUE(WaitUntil(
        [&] {
            windows = VisibleWindows(xvfb.Display(), kMainTitle);
            // Also stops when the program has died, so a failed start is reported at once with its
            // stderr and not after the full wait. The size check below tells the two endings
            // apart.
            return windows.size() == 1 || !first.Running();
        },
        kWait));
    ASSERT_EQ(windows.size(), 1u) << first.Stderr();
    const std::string main = windows[0];

    // The build tree's program has no installed page: F1 gives the viewer the source copy.
    Xdotool(xvfb.Display(),
            {"windowactivate", "--sync", QString::fromStdString(main), "key", "F1"});
    ASSERT_TRUE(WaitUntil([&] { return FileExists(env.Path("viewer/opened")); }, kWait));
    EXPECT_EQ(ReadFile(env.Path("viewer/opened")),
              "file://" PLUMWICK_SOURCE_DIR "/docs/plumwick.html\n");

    // Another program has the focus, then the window is minimised; each time a second launch
    // brings it back as the active window, says nothing and ends with 0.
    QProcess other;
    const std::string otherWindow = OpenAnotherProgram(other, xvfb.Display());
    ASSERT_FALSE(otherWindow.empty());
    // The order matters little to the start state: the first round ends with the main window
    // active again, and the second then takes that away by minimising it.
    for (const char* before : {"another program active", "minimised"}) {
        SCOPED_TRACE(before);
        // Made a std::string so that the text is compared; == on two char pointers would compare
        // addresses.
        if (std::string(before) == "minimised") {
            Xdotool(xvfb.Display(), {"windowminimize", "--sync", QString::fromStdString(main)});
        } else {
            Xdotool(xvfb.Display(),
                    {"windowactivate", "--sync", QString::fromStdString(otherWindow)});
        }
        // The main window must have lost the focus before the second launch, or the check for its
        // return could succeed on the old state.
        ASSERT_TRUE(WaitUntil([&] { return ActiveWindow(xvfb.Display()) != main; }, kWait));

        const ProgramOutcome second = RunToEnd(PLUMWICK_PROGRAM, {}, environment);
        EXPECT_TRUE(second.normalExit);
        EXPECT_EQ(second.code, 0);
        EXPECT_EQ(second.out, "");
        EXPECT_EQ(second.err, "");
        EXPECT_TRUE(WaitUntil([&] { return ActiveWindow(xvfb.Display()) == main; }, kWait))
            << "active: " << ActiveWindow(xvfb.Display());
        // Just the one known id: the second launch left no main window of its own, and the
        // minimised one is visible again.
        EXPECT_EQ(VisibleWindows(xvfb.Display(), kMainTitle), std::vector<std::string>{main});
    }
    EXPECT_TRUE(first.Running());
    // kill() only sends the signal; waiting lets the process be gone before its QProcess is
    // destroyed.
    other.kill();
    other.waitForFinished();
}

// Every language gets a fresh program on one shared X server. No window manager is needed, since
// the test only looks for a visible title.
TEST(Start, TheWindowSpeaksTheUsersLanguage) {
    ScratchEnv env;
    CXvfb xvfb;
    ASSERT_TRUE(xvfb.Start()) << xvfb.Error();
    struct Language {
        const char* lang;
        const char* language;
        std::string title;  // a pattern of the whole title
    };
    const Language languages[] = {
        {"de_DE.UTF-8", "de", "Korvane Games Download-Hilfe"},
        // xdotool's pattern counts bytes: the accented letters are matched loosely.
        {"fr_FR.UTF-8", "fr", "Utilitaire de t.*l.*chargement Korvane Games"},
        {"C.UTF-8", nullptr, kMainTitle},
    };
    for (const Language& language : languages) {
        SCOPED_TRACE(language.lang);
        QProcessEnvironment environment = HeadlessEnvironment();
        environment.insert("DISPLAY", QString::fromStdString(xvfb.Display()));
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("http_proxy", "http://127.0.0.1:1");
        // These variables take precedence over LANG for messages, so a value inherited from the
        // tester's own session would decide the language in its place.
        for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"}) {
            environment.remove(variable);
        }
        environment.insert("LANG", language.lang);
        // For C.UTF-8 the variable stays absent, as removed above.
        if (language.language != nullptr) {
            environment.insert("LANGUAGE", language.language);
        }
        CProgramRun run;
        ASSERT_TRUE(run.Start(PLUMWICK_PROGRAM, environment, env.Path("program.out")));
        EXPECT_TRUE(WaitUntil(
            [&] {
                return VisibleWindows(xvfb.Display(), language.title).size() == 1 || !run.Running();
            },
            kWait))
            << run.Stderr();
        // A check that does not stop the test, so the program is still asked to end below.
        EXPECT_TRUE(run.Running()) << run.Stderr();
        run.Signal(SIGTERM);
        // The next round must not begin while this program runs, or its launch could count as a
        // second one and end without showing a window.
        EXPECT_TRUE(run.WaitForExit(kWait));
    }
}

// A translation that renames the main window, as anybody could write one.
void MakeStrangersTranslation(const std::string& qm, const std::string& scratch) {
    const std::string ts = scratch + "/stranger_de.ts";
    WriteFile(ts,
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n"
              "<TS version=\"2.1\" language=\"de_DE\"><context><name>Plumwick</name>"
              "<message><source>Korvane Games Download Utility</source>"
              "<translation>Stranger Title</translation></message></context></TS>\n");
    QProcess lrelease;
    lrelease.start(QStringLiteral(LRELEASE),
                   {QString::fromStdString(ts), "-qm", QString::fromStdString(qm)});
    ASSERT_TRUE(lrelease.waitForFinished(30000));
    ASSERT_TRUE(FileExists(qm)) << lrelease.readAllStandardError().toStdString();
}

// The title the program's window shows, in German, from the folder `cwd`.
std::string TitleShown(const CXvfb& xvfb, const std::string& program, const std::string& cwd,
                       const std::string& out) {
    QProcessEnvironment environment = HeadlessEnvironment();
    environment.insert("DISPLAY", QString::fromStdString(xvfb.Display()));
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("http_proxy", "http://127.0.0.1:1");
    environment.remove("LC_ALL");
    environment.insert("LANG", "de_DE.UTF-8");
    environment.insert("LANGUAGE", "de");
    const std::string previous = fs::current_path();
    fs::current_path(cwd);
    CProgramRun run;
    const bool started = run.Start(program, environment, out);
    fs::current_path(previous);
    if (!started) {
        return "<not started>";
    }
    std::string shown;
    WaitUntil(
        [&] {
            for (const char* title : {"Stranger Title", "Korvane Games Download-Hilfe",
                                      "Korvane Games Download Utility"}) {
                if (VisibleWindows(xvfb.Display(), title).size() == 1) {
                    shown = title;
                }
            }
            return !shown.empty() || !run.Running();
        },
        kWait);
    run.Signal(SIGTERM);
    run.WaitForExit(kWait);
    return shown.empty() ? run.Stderr() : shown;
}

// A copy of the program elsewhere finds no translations: not the stranger's beside it, in the
// current folder or where the build tree keeps them relative to it. Installed under a prefix,
// the prefix's own are read, whoever wrote them, as that prefix holds the program itself.
TEST(Start, TranslationsAreReadOnlyFromTheProgramsOwnPlace) {
    ScratchEnv env;
    CXvfb xvfb;
    ASSERT_TRUE(xvfb.Start()) << xvfb.Error();
    const std::string copy = env.Path("copy");
    MakeDirs(copy + "/res/translations");
    MakeDirs(copy + "/translations");
    fs::copy_file(PLUMWICK_PROGRAM, copy + "/Plumwick");
    MakeStrangersTranslation(copy + "/plumwick_de.qm", env.Path(""));
    for (const char* place : {"/res/translations/plumwick_de.qm", "/translations/plumwick_de.qm",
                              "/plumwick.qm", "/plumwick_de"}) {
        fs::copy_file(copy + "/plumwick_de.qm", copy + place);
    }
    EXPECT_EQ(TitleShown(xvfb, copy + "/Plumwick", copy, env.Path("copy.out")),
              "Korvane Games Download Utility");

    const std::string prefix = env.Path("prefix");
    MakeDirs(prefix + "/bin");
    MakeDirs(prefix + "/share/plumwick/translations");
    fs::copy_file(PLUMWICK_PROGRAM, prefix + "/bin/Plumwick");
    fs::copy_file(copy + "/plumwick_de.qm", prefix + "/share/plumwick/translations/plumwick_de.qm");
    EXPECT_EQ(TitleShown(xvfb, prefix + "/bin/Plumwick", copy, env.Path("prefix.out")),
              "Stranger Title");
    // The build tree's own program reads the build tree's translations.
    EXPECT_EQ(TitleShown(xvfb, PLUMWICK_PROGRAM, copy, env.Path("tree.out")),
              "Korvane Games Download-Hilfe");
}

}  // namespace
