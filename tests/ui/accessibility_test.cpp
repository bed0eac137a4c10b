// What a screen reader is told, read through QAccessible as one reads it: every window is a
// dialog named by its caption, the main window's list is named by the instruction text that
// labels it, the progress bar has a name and a value, and the install prompt's game title is the
// name of its list and the description of the button that has the focus.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QCoreApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QListWidget>
#include <QProcessEnvironment>
#include <QToolTip>
#include <QWidget>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "coordinator/run_state.h"
#include "res/resource.h"
#include "tests/app/desktop_session.h"
#include "tests/support/pump.h"
#include "tests/support/scratch.h"
#include "ui/install_prompt.h"
#include "windowing/app.h"
#include "windowing/controls.h"
#include "windowing/dialog.h"
#include "windowing/win_types.h"

namespace {

// The tests create the program's dialogs from their resource templates and query the accessibility
// interfaces of the widgets behind them, through Reader and Text. The fixture supplies a main
// window that the other dialogs take as parent and whose controls the tests look up by id. Change
// events take another path: RecordAnnouncement collects them in g_announced, which a test clears
// before it installs the handler. That last test runs twice, first as a parent that prepares a
// display and a bus, then as a child process that makes the checks.
const char* const kInstructions =
    "You are now downloading all Korvane games that you do not currently have.  You will be "
    "prompted to install each game after it is downloaded.";

// The interface belongs to Qt's own cache, so callers must not delete it. A null widget gives a
// null interface.
QAccessibleInterface* Reader(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget);
}

// The dialog must already be created and must contain the id, because the result of GetDlgItem is
// dereferenced at once.
QAccessibleInterface* Reader(CWnd& dialog, int id) {
    return Reader(dialog.GetDlgItem(id)->GetWidget());
}

std::string Text(QAccessibleInterface* reader, QAccessible::Text kind) {
    return reader != nullptr ? reader->text(kind).toStdString() : "<none>";
}

class Accessibility : public ::testing::Test {
  protected:
    // A fatal failure in here makes GoogleTest skip the test body, so the tests can rely on a
    // created main window.
    void SetUp() override {
        app.m_pMainWnd = &main;
        ASSERT_TRUE(main.Create(IDD_DOWNLOADER_DIALOG));
    }
    // Runs before the members are destroyed. As main is destroyed before app, app would otherwise
    // hold a pointer to a dead window for a while.
    void TearDown() override { app.m_pMainWnd = nullptr; }

    ScratchEnv env;
    CWinApp app;
    CDialog main{IDD_DOWNLOADER_DIALOG};
};

TEST_F(Accessibility, EveryWindowIsADialogNamedByItsCaption) {
    RunState run;
    CInstallPromptDlg prompt(&main, run);
    ASSERT_TRUE(prompt.Create(IDD_INSTALL_PROMPT));
    CDialog about(IDD_ABOUTBOX, &main);
    ASSERT_TRUE(about.Create(IDD_ABOUTBOX, &main));
    // Only the first entry spells out the pair type. The braced ones take it from there, which
    // also turns the derived dialog pointers into CWnd pointers.
    for (auto [window, caption] :
         {std::pair<CWnd*, const char*>{&main, "Korvane Games Download Utility"},
          {&prompt, "Plumwick message: Installer Ready"},
          {&about, "About Plumwick"}}) {
        QAccessibleInterface* reader = Reader(window->GetWidget());
        ASSERT_NE(reader, nullptr) << caption;
        EXPECT_EQ(reader->role(), QAccessible::Dialog) << caption;
        EXPECT_EQ(Text(reader, QAccessible::Name), caption);
    }
}

TEST_F(Accessibility, TheListIsNamedByItsInstructionTextAndTheBarHasANameAndAValue) {
    QAccessibleInterface* window = Reader(main.GetWidget());
    QAccessibleInterface* list = Reader(main, IDC_GAME_LIST);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(Text(list, QAccessible::Name), kInstructions);
    // indexOfChild gives -1 for an interface that is not a child, so this checks that a reader
    // walking down from the window reaches the list.
    EXPECT_GE(window->indexOfChild(list), 0);

    // The instruction text is the list's label, as a reader's relations tell it.
    QLabel* label = nullptr;
    for (QLabel* candidate : main.GetWidget()->findChildren<QLabel*>()) {
        if (candidate->text() == kInstructions) {
            label = candidate;
        }
    }
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->buddy(), main.GetDlgItem(IDC_GAME_LIST)->GetWidget());
    bool labels = false;
    for (const auto& [other, relation] : Reader(label)->relations(QAccessible::Labelled)) {
        // Compares the objects behind the interfaces, and keeps an earlier match when later
        // relations are about something else.
        labels = labels || (other->object() == list->object() && relation == QAccessible::Labelled);
    }
    EXPECT_TRUE(labels);

    CProgressCtrl bar;
    // Attaches the wrapper to the bar the template already made, so a position set through it is
    // the value read below from the dialog's own control.
    ASSERT_TRUE(bar.SubclassDlgItem(IDC_PROGRESS, &main));
    bar.SetPos(40);
    QAccessibleInterface* progress = Reader(main, IDC_PROGRESS);
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->role(), QAccessible::ProgressBar);
    EXPECT_EQ(Text(progress, QAccessible::Name), "Download progress");
    ASSERT_NE(progress->valueInterface(), nullptr);
    EXPECT_EQ(progress->valueInterface()->currentValue().toInt(), 40);

    QAccessibleInterface* exitNow = Reader(main, IDC_EXIT_NOW);
    EXPECT_EQ(exitNow->role(), QAccessible::Button);
    EXPECT_EQ(Text(exitNow, QAccessible::Name), "Exit Now");
    // Texts that label nothing name nothing.
    EXPECT_EQ(Text(exitNow, QAccessible::Description), "");
}

TEST_F(Accessibility, ThePromptsTitleIsHeardFromTheButtonThatHasTheFocus) {
    RunState run;
    CInstallPromptDlg prompt(&main, run);
    prompt.SetRecordIndex(0);
    ASSERT_TRUE(prompt.Create(IDD_INSTALL_PROMPT));
    prompt.ShowWindow(SW_SHOWNORMAL);
    // The title arrives after the prompt is created and shown, so the name and the descriptions
    // read below have to follow a later change of the list.
    prompt.AddTitleLine("Tolvix: The Plum Orchard");

    // This is the window's own focus child, which Qt keeps even while the window is not the active
    // one, so the check does not depend on activation.
    QWidget* focused = prompt.GetWidget()->focusWidget();
    ASSERT_EQ(focused, prompt.GetDlgItem(IDC_INSTALL_NOW)->GetWidget());
    QAccessibleInterface* button = Reader(focused);
    EXPECT_EQ(button->role(), QAccessible::Button);
    EXPECT_EQ(Text(button, QAccessible::Name), "Install now!");
    EXPECT_EQ(Text(button, QAccessible::Description), "Tolvix: The Plum Orchard");
    EXPECT_EQ(Text(Reader(prompt, IDC_SKIP_INSTALL), QAccessible::Description),
              "Tolvix: The Plum Orchard");
    EXPECT_EQ(Text(Reader(prompt, IDC_GAME_LIST), QAccessible::Name), "Tolvix: The Plum Orchard");
    EXPECT_EQ(Text(Reader(prompt.GetWidget()), QAccessible::Description),
              "Tolvix: The Plum Orchard");
    // Its visible texts are unchanged.
    EXPECT_EQ(prompt.m_list.GetText(0), "Tolvix: The Plum Orchard");
    EXPECT_EQ(prompt.m_list.GetCount(), 1);
}

// What a screen reader is told of the changes: each name-change event, by object and child.
struct Announced {
    // Used only for comparison with a widget's address, never dereferenced.
    QObject* object;
    int child;
};
// Global because Qt takes the update handler as a plain function pointer, which cannot carry any
// state of a test.
std::vector<Announced> g_announced;

// Passes nothing on to the handler it replaces, so it should stay installed only around the calls
// under test.
void RecordAnnouncement(QAccessibleEvent* event) {
    if (event->type() == QAccessible::NameChanged) {
        g_announced.push_back({event->object(), event->child()});
    }
}

TEST_F(Accessibility, ACutLineShowsItsWholeTextAndAChangedLineIsAnnounced) {
    CListBox lines;
    ASSERT_TRUE(lines.SubclassDlgItem(IDC_GAME_LIST, &main));
    main.ShowWindow(SW_SHOWNORMAL);
    auto* list = qobject_cast<QListWidget*>(lines.GetWidget());
    ASSERT_NE(list, nullptr);
    const std::string longLine =
        "Tolvix: The Plum Orchard, The Long Winter Edition With Every "
        "Expansion Pack -  Waiting for other software to download first.";
    lines.InsertString(0, "Moon Garden -  Installer downloaded, ready and waiting!");
    lines.InsertString(1, longLine.c_str());
    // Guards the premise of the test: with a wide font or a narrow list the line is cut, but if it
    // ever fitted, the tooltip check for row 1 would mean nothing.
    ASSERT_GT(list->fontMetrics().horizontalAdvance(QString::fromStdString(longLine)),
              list->viewport()->width())
        << "the line is cut";

    // Sends the help event straight to the viewport, so neither a real pointer nor the tooltip
    // delay is involved. The item rectangle is already in viewport coordinates; the global point
    // is the second position the event needs.
    auto hover = [&](int row) {
        const QPoint at = list->visualItemRect(list->item(row)).center();
        QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &help);
    };
    // The fitting row goes first because the tooltip text is shared by the whole application:
    // after row 1 its long text could still be showing.
    hover(0);
    EXPECT_EQ(QToolTip::text(), "") << "a line that fits has no tooltip";
    hover(1);
    EXPECT_EQ(QToolTip::text().toStdString(), longLine);
    QAccessibleInterface* reader = Reader(list);
    ASSERT_NE(reader, nullptr);
    // One child for each row, which is what lets child(1) stand for the line inserted at index 1.
    ASSERT_EQ(reader->childCount(), 2);
    EXPECT_EQ(Text(reader->child(1), QAccessible::Name), longLine);
}

// Events reach a screen reader only while the desktop's accessibility bus is on, so this runs in
// a child of its own on Xvfb, with a private session bus that carries that bus, switched on.
TEST(Announcement, ALinesNewStateReachesScreenReaders) {
    // The variable tells the two runs apart. Without it the process is the parent, which only
    // starts the child and judges its exit code; with it the checks below run.
    if (std::getenv("PLUMWICK_ANNOUNCE_CHILD") == nullptr) {
        CXvfb display;
        ASSERT_TRUE(display.Start()) << display.Error();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", QString::fromStdString(display.Display()));
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        environment.insert("PLUMWICK_ANNOUNCE_CHILD", "1");
        environment.remove("WAYLAND_DISPLAY");
        // The bus starts the accessibility bus when asked; its launcher reads its settings'
        // schemas from the system's data folders.
        environment.insert("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
        // Tries up to 50 times, 0.1 seconds apart, to set IsEnabled, and stops at the first
        // success. The test program starts even if every try fails, and the wait for isActive then
        // reports it. "$0" is the program's path, passed as the argument after the script, and
        // exec lets its exit code become the shell's. The filter keeps the child to this one test.
        const std::string script =
            "for i in $(seq 50); do dbus-send --session --print-reply --dest=org.a11y.Bus "
            "/org/a11y/bus org.freedesktop.DBus.Properties.Set string:org.a11y.Status "
            "string:IsEnabled variant:boolean:true >/dev/null && break; sleep 0.1; done; "
            "exec \"$0\" "
            "--gtest_filter=Announcement.ALinesNewStateReachesScreenReaders";
        const ProgramOutcome outcome = RunToEnd("dbus-run-session",
                                                {"--", "sh", "-c", QString::fromStdString(script),
                                                 QCoreApplication::applicationFilePath()},
                                                environment);
        EXPECT_TRUE(outcome.normalExit);
        EXPECT_EQ(outcome.code, 0) << outcome.out << outcome.err;
        return;
    }
    ASSERT_TRUE(PumpUntil([] { return QAccessible::isActive(); }, 10000))
        << "the accessibility bus did not switch on";
    CWinApp app;
    CDialog main{IDD_DOWNLOADER_DIALOG};
    app.m_pMainWnd = &main;
    ASSERT_TRUE(main.Create(IDD_DOWNLOADER_DIALOG));
    CListBox lines;
    ASSERT_TRUE(lines.SubclassDlgItem(IDC_GAME_LIST, &main));
    main.ShowWindow(SW_SHOWNORMAL);
    lines.InsertString(0, "Moon Garden -  Downloading installer right now.");
    lines.InsertString(1, "Tide Pool -  Waiting for other software to download first.");
    // Cleared, and the handler installed, only after both inserts, so that just the two SetString
    // calls can be recorded.
    g_announced.clear();
    const QAccessible::UpdateHandler before = QAccessible::installUpdateHandler(RecordAnnouncement);
    lines.SetString(0, "Moon Garden -  Installer downloaded, ready and waiting!");
    lines.SetString(1, "Tide Pool -  Waiting for other software to download first.");  // as it was
    // Put back before the assertions, since a failing ASSERT leaves the function at once and would
    // leave the recorder installed.
    QAccessible::installUpdateHandler(before);
    // Two calls but one event: row 0 goes from "Downloading" to "downloaded" and is recorded with
    // child 0, while row 1 gets the text it already had.
    ASSERT_EQ(g_announced.size(), 1u) << "one line changed";
    EXPECT_EQ(g_announced[0].object, lines.GetWidget());
    EXPECT_EQ(g_announced[0].child, 0);
    EXPECT_EQ(Text(Reader(lines.GetWidget())->child(0), QAccessible::Name),
              "Moon Garden -  Installer downloaded, ready and waiting!");
    app.m_pMainWnd = nullptr;
}

}  // namespace
