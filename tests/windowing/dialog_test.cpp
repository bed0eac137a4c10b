#include <gtest/gtest.h>

#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <string>
#include <vector>

#include "res/resource.h"
#include "system/messages.h"
#include "system/module.h"
#include "tests/support/box_helper.h"
#include "tests/support/scratch.h"
#include "windowing/app.h"
#include "windowing/controls.h"
#include "windowing/dialog.h"
#include "windowing/dialog_template.h"
#include "windowing/menu.h"
#include "windowing/message_map.h"
#include "windowing/paint.h"
#include "windowing/resources.h"
#include "windowing/win_types.h"

namespace {

constexpr UINT kKeysDialog = 900;       // a default button
constexpr UINT kNoDefaultDialog = 901;  // none

const DialogItem kKeysItems[] = {
    {ControlClass::Button, 11, "First", 5, 5, 40, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP},
    {ControlClass::Button, 12, "Default", 50, 5, 40, 14,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
    {ControlClass::ListBox, 13, "", 5, 25, 90, 30,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | LBS_NOTIFY | WS_BORDER | WS_VSCROLL},
};
const DialogItem kNoDefaultItems[] = {
    {ControlClass::ListBox, 13, "", 5, 5, 90, 30,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | LBS_NOTIFY | WS_BORDER},
};
const DialogTemplate kKeys = {
    kKeysDialog, "Keys",          0, 0,          100, 60, WS_POPUP | WS_CAPTION | WS_SYSMENU,
    0,           "MS Sans Serif", 8, kKeysItems, 3};
const DialogTemplate kNoDefault = {kNoDefaultDialog,
                                   "No default",
                                   0,
                                   0,
                                   100,
                                   40,
                                   WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                   0,
                                   "MS Sans Serif",
                                   8,
                                   kNoDefaultItems,
                                   1};
const DialogTemplate* const kTestDialogs[] = {&kKeys, &kNoDefault};
const ResourceSet kTestResources = {kTestDialogs, 2, nullptr, 0, nullptr, 0};
const bool kRegistered = RegisterResourceSet(&kTestResources);

class TestApp : public CWinApp {
  public:
    void WinHelp(DWORD data, UINT command) override {
        if (recordHelp) {
            helpTopics.push_back(data);
        } else {
            CWinApp::WinHelp(data, command);
        }
    }
    bool recordHelp = true;
    std::vector<DWORD> helpTopics;
};

// Records what reaches it: commands of its controls, OK/Cancel, system commands, closing.
class Recorder : public CDialog {
  public:
    explicit Recorder(UINT id, CWnd* parent = nullptr) : CDialog(id, parent) {}
    std::vector<std::string> log;
    std::vector<WPARAM> notices;
    std::vector<int> selections;
    std::vector<UINT> sysCommands;
    CListBox m_list;
    int listId = 13;
    std::function<void()> onNotice;
    std::function<void()> onSelChange;

  protected:
    void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, listId, m_list); }
    void OnOK() override {
        log.push_back("OK");
        CDialog::OnOK();
    }
    void OnCancel() override {
        log.push_back("Cancel");
        CDialog::OnCancel();
    }
    void OnFirst() { log.push_back("First"); }
    void OnDefault() { log.push_back("Default"); }
    void OnSelChange() {
        selections.push_back(m_list.GetCurSel());
        if (onSelChange)
            onSelChange();
    }
    void OnSysCommand(UINT id, LPARAM lParam) {
        sysCommands.push_back(id);
        CDialog::OnSysCommand(id, lParam);
    }
    void OnClose() {
        log.push_back("Close");
        CDialog::OnClose();
    }
    LRESULT OnNoticeMessage(WPARAM wParam, LPARAM) {
        notices.push_back(wParam);
        if (onNotice)
            onNotice();
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Recorder, CDialog)
ON_BN_CLICKED(11, OnFirst)
ON_BN_CLICKED(12, OnDefault)
ON_LBN_SELCHANGE(13, OnSelChange)
ON_LBN_SELCHANGE(1002, OnSelChange)
ON_WM_SYSCOMMAND()
ON_WM_CLOSE()
ON_MESSAGE(WM_USER + 7, OnNoticeMessage)
END_MESSAGE_MAP()

class Windows : public ::testing::Test {
  protected:
    ScratchEnv env;
    TestApp app;
};

QWidget* Control(CWnd& dialog, int id) {
    return dialog.GetDlgItem(id)->GetWidget();
}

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
    EXPECT_TRUE(app.helpTopics.empty());
    QTest::keyClick(Control(dialog, 11), Qt::Key_F1);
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
    struct Case {
        std::string helpFile;
        std::string path;  // PATH while asking
    };
    const Case cases[] = {
        {env.Path("missing.HLP"), getenv("PATH")},   // no such file
        {env.Path("folder.HLP"), getenv("PATH")},    // not a file
        {env.Path("there.HLP"), env.Path("empty")},  // a file, but nothing to show it with
    };
    const std::string path = getenv("PATH");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.helpFile);
        std::string helpFile = c.helpFile;
        app.m_pszHelpFilePath = helpFile.c_str();
        setenv("PATH", c.path.c_str(), 1);
        BoxAnswerer boxes;
        boxes.ThenClick(QMessageBox::Ok);
        QTest::keyClick(Control(dialog, 11), Qt::Key_F1);
        setenv("PATH", path.c_str(), 1);
        ASSERT_EQ(boxes.seen.size(), 1u);
        EXPECT_EQ(boxes.seen[0].text.toStdString(), "Failed to launch help.");
        EXPECT_EQ(boxes.seen[0].caption.toStdString(), AfxGetAppName());
        EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Warning);
    }
    app.m_pszHelpFilePath = app.m_helpFilePath.c_str();
}

TEST_F(Windows, ListNotifiesOnlyForTheUsersSelection) {
    Recorder dialog(IDD_DOWNLOADER_DIALOG);
    dialog.listId = 1002;
    ASSERT_TRUE(dialog.Create(IDD_DOWNLOADER_DIALOG));
    CListBox& list = dialog.m_list;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(list.InsertString(i, ("line " + std::to_string(i)).c_str()), i);
    }
    EXPECT_EQ(list.InsertString(1, "between"), 1);
    EXPECT_EQ(list.GetText(1), "between");
    EXPECT_EQ(list.GetCount(), 5);
    list.SetCurSel(2);
    EXPECT_EQ(list.GetCurSel(), 2);
    // A line rewritten in place keeps the selection; past the last line there is none to rewrite.
    EXPECT_EQ(list.SetString(2, "rewritten"), 2);
    EXPECT_EQ(list.GetText(2), "rewritten");
    EXPECT_EQ(list.GetCurSel(), 2);
    EXPECT_EQ(list.SetString(5, "none"), LB_ERR);
    EXPECT_EQ(list.GetCount(), 5);
    list.SetCurSel(-1);
    EXPECT_EQ(list.GetCurSel(), LB_ERR);
    list.SetCurSel(3);
    list.ResetContent();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_TRUE(dialog.selections.empty());

    for (int i = 0; i < 4; ++i) {
        list.InsertString(i, ("line " + std::to_string(i)).c_str());
    }
    auto* widget = qobject_cast<QListWidget*>(list.GetWidget());
    auto click = [&](int line) {
        QTest::mouseClick(widget->viewport(), Qt::LeftButton, {},
                          widget->visualItemRect(widget->item(line)).center());
    };
    click(1);
    // A key moves the current line and reports nothing; Space on it reports as a click does.
    QTest::keyClick(widget, Qt::Key_Down);
    QTest::keyClick(widget, Qt::Key_Space);
    // Every click reports, also on the line that is selected already, by the user or the program.
    click(2);
    list.SetCurSel(3);
    click(3);
    // Two quick clicks are two, also when each one clears the selection, as the main window does.
    dialog.onSelChange = [&] { list.SetCurSel(-1); };
    click(0);
    click(0);
    EXPECT_EQ(dialog.selections, (std::vector<int>{1, 2, 2, 3, 0, 0}));
    // Other buttons and the space below the last line report nothing.
    QTest::mouseClick(widget->viewport(), Qt::RightButton, {},
                      widget->visualItemRect(widget->item(1)).center());
    QTest::mouseClick(widget->viewport(), Qt::LeftButton, {},
                      QPoint(5, widget->viewport()->height() - 2));
    EXPECT_EQ(dialog.selections, (std::vector<int>{1, 2, 2, 3, 0, 0}));
}

TEST_F(Windows, ProgressShowsPositionsOutsideTheRangeAtTheNearestEnd) {
    CDialog dialog(IDD_DOWNLOADER_DIALOG);
    ASSERT_TRUE(dialog.Create(IDD_DOWNLOADER_DIALOG));
    CProgressCtrl bar;
    ASSERT_TRUE(bar.SubclassDlgItem(1003, &dialog));
    for (auto [position, shown] : {std::pair{50, 50}, {-5, 0}, {100, 100}, {250, 100}, {0, 0}}) {
        bar.SetPos(position);
        EXPECT_EQ(bar.GetPos(), shown) << position;
    }
}

TEST_F(Windows, MessageBoxIsModalToItsOwnerOnlyAndNoticesKeepTheirOrder) {
    Recorder owner(kKeysDialog);
    Recorder other(kKeysDialog);
    ASSERT_TRUE(owner.Create(kKeysDialog));
    ASSERT_TRUE(other.Create(kKeysDialog));
    owner.ShowWindow(SW_SHOWNORMAL);
    other.ShowWindow(SW_SHOWNORMAL);
    HWND hwnd = owner.GetSafeHwnd();
    for (WPARAM i = 0; i < 50; ++i) {
        PostMessageA(hwnd, WM_USER + 7, i, 0);
    }
    BoxAnswerer boxes;
    boxes.Then([&](QMessageBox* box) {
        EXPECT_FALSE(owner.IsWindowEnabled());
        EXPECT_FALSE(Control(owner, 11)->isEnabled());
        EXPECT_TRUE(other.IsWindowEnabled());
        QTest::mouseClick(Control(other, 11), Qt::LeftButton);
        for (WPARAM i = 50; i < 100; ++i) {
            PostMessageA(hwnd, WM_USER + 7, i, 0);
        }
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
    EXPECT_EQ(owner.notices, expected);

    boxes.ThenClick(QMessageBox::Yes);
    EXPECT_EQ(owner.MessageBox("Sure?", nullptr, MB_YESNO), IDYES);
    EXPECT_EQ(boxes.seen.at(1).caption.toStdString(), AfxGetAppName());
}

TEST_F(Windows, DoModalReturnsTheEndCodeAndDisablesOnlyItsOwner) {
    Recorder owner(kKeysDialog);
    Recorder other(kKeysDialog);
    ASSERT_TRUE(owner.Create(kKeysDialog));
    ASSERT_TRUE(other.Create(kKeysDialog));
    app.m_pMainWnd = &owner;
    CDialog about(IDD_ABOUTBOX);
    bool checked = false;
    QTimer::singleShot(20, [&] {
        EXPECT_TRUE(about.IsModal());
        EXPECT_FALSE(owner.IsWindowEnabled());
        EXPECT_TRUE(other.IsWindowEnabled());
        EXPECT_EQ(about.GetWidget()->parentWidget(), owner.GetWidget());
        QTest::keyClick(about.GetWidget()->focusWidget(), Qt::Key_Return);  // its OK button
        checked = true;
    });
    EXPECT_EQ(about.DoModal(), IDOK);
    EXPECT_TRUE(checked);
    EXPECT_TRUE(owner.IsWindowEnabled());
    EXPECT_EQ(about.GetWidget(), nullptr);
}

TEST_F(Windows, SystemMenuTakesEntriesAndItsCloseIsTheCloseRequest) {
    Recorder dialog(IDD_DOWNLOADER_DIALOG);
    dialog.listId = 1002;
    ASSERT_TRUE(dialog.Create(IDD_DOWNLOADER_DIALOG));
    CMenu* menu = dialog.GetSystemMenu(FALSE);
    ASSERT_NE(menu, nullptr);
    int before = menu->GetMenuItemCount();
    menu->AppendMenu(MF_SEPARATOR);
    menu->AppendMenu(MF_STRING, 0x10, "&About Tolvix...");
    EXPECT_EQ(menu->GetMenuItemCount(), before + 2);

    QTest::keyClick(Control(dialog, 1002), Qt::Key_Space, Qt::AltModifier);
    ASSERT_TRUE(menu->GetMenu()->isVisible());
    QList<QAction*> actions = menu->GetMenu()->actions();
    EXPECT_EQ(actions.first()->text(), "Mi&nimize");
    actions.last()->trigger();
    menu->GetMenu()->hide();
    EXPECT_EQ(dialog.sysCommands, (std::vector<UINT>{0x10}));
    EXPECT_TRUE(dialog.IsWindowVisible());

    // A right click on the background opens it too; Close goes the way of the close box.
    QTest::mouseClick(dialog.GetWidget(), Qt::RightButton, {}, QPoint(2, 2));
    ASSERT_TRUE(menu->GetMenu()->isVisible());
    menu->GetMenu()->hide();
    for (QAction* action : actions) {
        if (action->data().toULongLong() == SC_CLOSE)
            action->trigger();
    }
    EXPECT_EQ(dialog.sysCommands, (std::vector<UINT>{0x10, SC_CLOSE}));
    EXPECT_EQ(dialog.log, (std::vector<std::string>{"Close", "Cancel"}));
    EXPECT_FALSE(dialog.IsWindowVisible());

    CDialog prompt(IDD_INSTALL_PROMPT);
    ASSERT_TRUE(prompt.Create(IDD_INSTALL_PROMPT));
    EXPECT_EQ(prompt.GetSystemMenu(FALSE)->GetMenuItemCount(), 1);  // Close only
}

TEST_F(Windows, PostsToADestroyedWindowAreLost) {
    Recorder dialog(kKeysDialog);
    ASSERT_TRUE(dialog.Create(kKeysDialog));
    HWND hwnd = dialog.GetSafeHwnd();
    ASSERT_NE(hwnd, nullptr);
    EXPECT_TRUE(PostMessageA(hwnd, WM_USER + 7, 1, 0));
    EXPECT_TRUE(dialog.DestroyWindow());
    EXPECT_EQ(dialog.GetSafeHwnd(), nullptr);
    EXPECT_FALSE(PostMessageA(hwnd, WM_USER + 7, 2, 0));
    PumpFor(50);
    EXPECT_TRUE(dialog.notices.empty());
    EXPECT_FALSE(dialog.DestroyWindow());
}

TEST_F(Windows, PaintDrawsTheIconWhereTheHandlerSays) {
    HICON icon = LoadIconA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(IDR_MAINFRAME));
    CDialog dialog(kNoDefaultDialog);
    ASSERT_TRUE(dialog.Create(kNoDefaultDialog));
    EXPECT_EQ(GetSystemMetrics(SM_CXICON), 32);
    EXPECT_EQ(GetSystemMetrics(SM_CYICON), 32);
    dialog.SetIcon(icon, TRUE);
    EXPECT_EQ(dialog.GetIcon(TRUE), icon);
    EXPECT_EQ(dialog.SendMessage(WM_QUERYDRAGICON), reinterpret_cast<LRESULT>(icon));
    RECT client;
    dialog.GetClientRect(&client);
    EXPECT_EQ(client.right, dialog.GetWidget()->width());
    EXPECT_EQ(client.bottom, dialog.GetWidget()->height());
}

}  // namespace
