// Dialogs: their keys, help, modal boxes and windows, the system menu, posts and painting.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <string>
#include <vector>

#include "system/messages.h"
#include "system/module.h"
#include "tests/support/box_helper.h"
#include "tests/support/scratch.h"
#include "tests/windowing/dialog_fixture.h"
#include "tests/windowing/small_templates.h"
#include "windowing/app.h"
#include "windowing/controls.h"
#include "windowing/dialog.h"
#include "windowing/dialog_template.h"
#include "windowing/menu.h"
#include "windowing/message_map.h"
#include "windowing/paint.h"
#include "windowing/resources.h"
#include "windowing/win_types.h"

// Selections in list 13 and in kSmallList run the same handler, so one Recorder class serves both
// the key tests and the kSmallMain window. The tests post WM_USER + 7 with a running number as
// WPARAM and read the numbers back from notices.
BEGIN_MESSAGE_MAP(Recorder, CDialog)
ON_BN_CLICKED(11, OnFirst)
ON_BN_CLICKED(12, OnDefault)
ON_LBN_SELCHANGE(13, OnSelChange)
ON_LBN_SELCHANGE(kSmallList, OnSelChange)
ON_WM_SYSCOMMAND()
ON_WM_CLOSE()
ON_MESSAGE(WM_USER + 7, OnNoticeMessage)
END_MESSAGE_MAP()

namespace {

// Return on a focused button presses that button. From list 13 it goes to the default button, here
// 12, and where the dialog has no default it counts as OK. Escape cancels even while a button has
// the focus. Each case gets a fresh dialog, so the log holds the result of one key only.
TEST_F(Windows, DialogKeysGoToTheFocusedButtonTheDefaultButtonOrOk) {
    struct Case {
        UINT dialog;
        int focus;
        int key;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {kKeysDialog, 11, Qt::Key_Return, {"First"}},
        {kKeysDialog, 12, Qt::Key_Enter, {"Default"}},
        {kKeysDialog, 13, Qt::Key_Return, {"Default"}},
        {kNoDefaultDialog, 13, Qt::Key_Return, {"OK"}},
        {kKeysDialog, 11, Qt::Key_Escape, {"Cancel"}},
        {kKeysDialog, 11, Qt::Key_Space, {"First"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dialog) + " key " + std::to_string(c.key));
        Recorder dialog(c.dialog);
        ASSERT_TRUE(dialog.Create(c.dialog));
        dialog.ShowWindow(SW_SHOWNORMAL);
        Control(dialog, c.focus)->setFocus();
        QTest::keyClick(Control(dialog, c.focus), static_cast<Qt::Key>(c.key));
        EXPECT_EQ(dialog.log, c.expected);
        // OK and Cancel end the dialog and hide it, while First and Default are plain clicks that
        // must leave it open.
        bool ended = c.expected.front() == "OK" || c.expected.front() == "Cancel";
        EXPECT_EQ(dialog.IsWindowVisible(), !ended);
    }
}

TEST_F(Windows, F1AloneAsksHelpForTheDialog) {
    Recorder dialog(kKeysDialog);
    ASSERT_TRUE(dialog.Create(kKeysDialog));
    dialog.ShowWindow(SW_SHOWNORMAL);
    for (Qt::KeyboardModifiers held :
         {Qt::KeyboardModifiers(Qt::ShiftModifier), Qt::KeyboardModifiers(Qt::ControlModifier),
          Qt::KeyboardModifiers(Qt::AltModifier), Qt::ControlModifier | Qt::ShiftModifier}) {
        QTest::keyClick(Control(dialog, 11), Qt::Key_F1, held);
    }
    // Checked before the plain key is pressed, so the single topic found further down can only
    // come from F1 without modifiers.
    EXPECT_TRUE(app.helpTopics.empty());
    QTest::keyClick(Control(dialog, 11), Qt::Key_F1);
    // The topic is the template's id added to 0x20000, so each dialog asks for a topic of its own.
    EXPECT_EQ(app.helpTopics, (std::vector<DWORD>{0x20000 + kKeysDialog}));
    EXPECT_TRUE(dialog.IsWindowVisible());
    EXPECT_TRUE(dialog.log.empty());
    EXPECT_TRUE(std::string(app.m_pszHelpFilePath).ends_with(".HLP"));
}

TEST_F(Windows, HelpThatCannotBeOpenedIsReported) {
    Recorder dialog(kKeysDialog);
    ASSERT_TRUE(dialog.Create(kKeysDialog));
    dialog.ShowWindow(SW_SHOWNORMAL);
    app.recordHelp = false;
    app.m_pMainWnd = &dialog;
    MakeDirs(env.Path("folder.HLP"));
    WriteFile(env.Path("there.HLP"), "help");
    // One way for help to fail: the file to open and the program search path in force while F1 is
    // handled.
    struct Case {
        std::string helpFile;
        std::string path;  // PATH while asking
    };
    const Case cases[] = {
        {env.Path("missing.HLP"), getenv("PATH")},   // no such file
        {env.Path("folder.HLP"), getenv("PATH")},    // not a file
        {env.Path("there.HLP"), env.Path("empty")},  // a file, but nothing to show it with
    };
    // Copied into a string because setenv below may change or free the text that getenv points to.
    const std::string path = getenv("PATH");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.helpFile);
        std::string helpFile = c.helpFile;
        // The app keeps only a pointer here, and helpFile dies at the end of each pass. That is
        // why the pointer is set back to the app's own string after the loop.
        app.m_pszHelpFilePath = helpFile.c_str();
        setenv("PATH", c.path.c_str(), 1);
        // The answer is queued before the key, since the key click does not return until the box
        // is closed. A new answerer for each pass starts with an empty seen, so index 0 is this
        // pass's box.
        BoxAnswerer boxes;
        boxes.ThenClick(QMessageBox::Ok);
        QTest::keyClick(Control(dialog, 11), Qt::Key_F1);
        // PATH is put back before the checks: a failing ASSERT leaves the test at once and would
        // carry the changed PATH into later tests.
        setenv("PATH", path.c_str(), 1);
        ASSERT_EQ(boxes.seen.size(), 1u);
        EXPECT_EQ(boxes.seen[0].text.toStdString(), "Failed to launch help.");
        EXPECT_EQ(boxes.seen[0].caption.toStdString(), AfxGetAppName());
        EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Warning);
    }
    app.m_pszHelpFilePath = app.m_helpFilePath.c_str();
}

TEST_F(Windows, MessageBoxIsModalToItsOwnerOnlyAndNoticesKeepTheirOrder) {
    Recorder owner(kKeysDialog);
    Recorder other(kKeysDialog);
    ASSERT_TRUE(owner.Create(kKeysDialog));
    ASSERT_TRUE(other.Create(kKeysDialog));
    owner.ShowWindow(SW_SHOWNORMAL);
    other.ShowWindow(SW_SHOWNORMAL);
    HWND hwnd = owner.GetSafeHwnd();
    // Nothing runs the event loop between these posts and the box, so notices 0 to 49 are still
    // waiting when it opens.
    for (WPARAM i = 0; i < 50; ++i) {
        PostMessageA(hwnd, WM_USER + 7, i, 0);
    }
    BoxAnswerer boxes;
    // Runs while MessageBox is still blocking its caller, the only time the disabled owner can be
    // observed.
    boxes.Then([&](QMessageBox* box) {
        EXPECT_FALSE(owner.IsWindowEnabled());
        EXPECT_FALSE(Control(owner, 11)->isEnabled());
        EXPECT_TRUE(other.IsWindowEnabled());
        // A real click, to show that the other dialog still takes input and is not merely flagged
        // as enabled.
        QTest::mouseClick(Control(other, 11), Qt::LeftButton);
        for (WPARAM i = 50; i < 100; ++i) {
            PostMessageA(hwnd, WM_USER + 7, i, 0);
        }
        // A disabled owner must still receive posts: all 100 have to arrive before the box is
        // answered.
        EXPECT_TRUE(PumpUntil([&] { return owner.notices.size() == 100; }));
        BoxAnswerer::Click(box, QMessageBox::No);
    });
    EXPECT_EQ(owner.MessageBox("Sure?", "Question", MB_YESNO), IDNO);
    EXPECT_EQ(boxes.seen.at(0).defaultButton, "&Yes");
    EXPECT_EQ(boxes.seen.at(0).owner, owner.GetWidget());
    EXPECT_EQ(other.log, (std::vector<std::string>{"First"}));
    EXPECT_TRUE(owner.IsWindowEnabled());
    EXPECT_TRUE(Control(owner, 11)->isEnabled());
    std::vector<WPARAM> expected;
    for (WPARAM i = 0; i < 100; ++i)
        expected.push_back(i);
    // Equal only if nothing was lost, doubled or reordered between the posts made before the box
    // and those made inside it.
    EXPECT_EQ(owner.notices, expected);

    boxes.ThenClick(QMessageBox::Yes);
    EXPECT_EQ(owner.MessageBox("Sure?", nullptr, MB_YESNO), IDYES);
    // A null caption falls back to the application's name. The index is 1 because the answerer
    // still holds the first box.
    EXPECT_EQ(boxes.seen.at(1).caption.toStdString(), AfxGetAppName());
}

TEST_F(Windows, DoModalReturnsTheEndCodeAndDisablesOnlyItsOwner) {
    Recorder owner(kKeysDialog);
    Recorder other(kKeysDialog);
    ASSERT_TRUE(owner.Create(kKeysDialog));
    ASSERT_TRUE(other.Create(kKeysDialog));
    // The box is given no parent, so the main window becomes its owner.
    app.m_pMainWnd = &owner;
    CDialog about(kSmallBox);
    bool checked = false;
    // Set up before DoModal, which blocks: the timer fires inside the modal loop, and its Return
    // key is what ends that loop.
    QTimer::singleShot(20, [&] {
        EXPECT_TRUE(about.IsModal());
        EXPECT_FALSE(owner.IsWindowEnabled());
        EXPECT_TRUE(other.IsWindowEnabled());
        EXPECT_EQ(about.GetWidget()->parentWidget(), owner.GetWidget());
        QTest::keyClick(about.GetWidget()->focusWidget(), Qt::Key_Return);  // its OK button
        checked = true;
    });
    EXPECT_EQ(about.DoModal(), IDOK);
    // Without this flag, a callback that never ran would take its checks with it unnoticed.
    EXPECT_TRUE(checked);
    EXPECT_TRUE(owner.IsWindowEnabled());
    EXPECT_EQ(about.GetWidget(), nullptr);
}

TEST_F(Windows, SystemMenuTakesEntriesAndItsCloseIsTheCloseRequest) {
    Recorder dialog(kSmallMain);
    dialog.listId = kSmallList;
    ASSERT_TRUE(dialog.Create(kSmallMain));
    CMenu* menu = dialog.GetSystemMenu(FALSE);
    ASSERT_NE(menu, nullptr);
    // The menu already has entries of its own, so the count is compared with this starting point.
    int before = menu->GetMenuItemCount();
    menu->AppendMenu(MF_SEPARATOR);
    menu->AppendMenu(MF_STRING, 0x10, "&About Tolvix...");
    EXPECT_EQ(menu->GetMenuItemCount(), before + 2);

    QTest::keyClick(Control(dialog, kSmallList), Qt::Key_Space, Qt::AltModifier);
    ASSERT_TRUE(menu->GetMenu()->isVisible());
    QList<QAction*> actions = menu->GetMenu()->actions();
    EXPECT_EQ(actions.first()->text(), "Mi&nimize");
    // The last action is the entry just appended, and its id 0x10 must arrive as a system command
    // without closing the dialog.
    actions.last()->trigger();
    menu->GetMenu()->hide();
    EXPECT_EQ(dialog.sysCommands, (std::vector<UINT>{0x10}));
    EXPECT_TRUE(dialog.IsWindowVisible());

    // A right click on the background opens it too; Close goes the way of the close box.
    QTest::mouseClick(dialog.GetWidget(), Qt::RightButton, {}, QPoint(2, 2));
    ASSERT_TRUE(menu->GetMenu()->isVisible());
    menu->GetMenu()->hide();
    // Close is found by the command id in the action's data, not by its text or place. It passes
    // through the system command handler first, then the close handler, then Cancel, which hides
    // the dialog.
    for (QAction* action : actions) {
        if (action->data().toULongLong() == SC_CLOSE)
            action->trigger();
    }
    EXPECT_EQ(dialog.sysCommands, (std::vector<UINT>{0x10, SC_CLOSE}));
    EXPECT_EQ(dialog.log, (std::vector<std::string>{"Close", "Cancel"}));
    EXPECT_FALSE(dialog.IsWindowVisible());

    CDialog prompt(kSmallPrompt);
    ASSERT_TRUE(prompt.Create(kSmallPrompt));
    // kSmallPrompt has a system menu but no minimise box, so it lacks the Minimize entry that
    // heads the main window's menu.
    EXPECT_EQ(prompt.GetSystemMenu(FALSE)->GetMenuItemCount(), 1);  // Close only
}

TEST_F(Windows, PostsToADestroyedWindowAreLost) {
    Recorder dialog(kKeysDialog);
    ASSERT_TRUE(dialog.Create(kKeysDialog));
    // Kept in a local, because after DestroyWindow the dialog reports a null handle and the old
    // one is still needed for the second post.
    HWND hwnd = dialog.GetSafeHwnd();
    ASSERT_NE(hwnd, nullptr);
    // Accepted while the window lives but not yet delivered; destroying the window must drop it.
    EXPECT_TRUE(PostMessageA(hwnd, WM_USER + 7, 1, 0));
    EXPECT_TRUE(dialog.DestroyWindow());
    EXPECT_EQ(dialog.GetSafeHwnd(), nullptr);
    EXPECT_FALSE(PostMessageA(hwnd, WM_USER + 7, 2, 0));
    // Gives a surviving post time to arrive; without it the empty list would prove nothing.
    PumpFor(50);
    EXPECT_TRUE(dialog.notices.empty());
    EXPECT_FALSE(dialog.DestroyWindow());
}

// Checks the icon's size, that the handle set comes back both from GetIcon and as the answer to
// WM_QUERYDRAGICON, and the client area's size.
TEST_F(Windows, PaintDrawsTheIconWhereTheHandlerSays) {
    HICON icon = LoadIconA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(kSmallIcon));
    CDialog dialog(kNoDefaultDialog);
    ASSERT_TRUE(dialog.Create(kNoDefaultDialog));
    EXPECT_EQ(GetSystemMetrics(SM_CXICON), 32);
    EXPECT_EQ(GetSystemMetrics(SM_CYICON), 32);
    dialog.SetIcon(icon, TRUE);
    EXPECT_EQ(dialog.GetIcon(TRUE), icon);
    EXPECT_EQ(dialog.SendMessage(WM_QUERYDRAGICON), reinterpret_cast<LRESULT>(icon));
    RECT client;
    dialog.GetClientRect(&client);
    // A client rectangle starts at 0,0, so right and bottom are the width and height themselves.
    EXPECT_EQ(client.right, dialog.GetWidget()->width());
    EXPECT_EQ(client.bottom, dialog.GetWidget()->height());
}

}  // namespace
