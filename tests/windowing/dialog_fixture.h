// The test dialogs, the help-recording app and the recording dialog the dialog tests share.
#pragma once

#include <gtest/gtest.h>

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/scratch.h"
#include "windowing/app.h"
#include "windowing/controls.h"
#include "windowing/dialog.h"
#include "windowing/dialog_template.h"
#include "windowing/message_map.h"
#include "windowing/resources.h"
#include "windowing/win_types.h"

// Two small dialog templates are registered when the test program starts, so a test can create a
// dialog by its id alone. The fixture gives each test a scratch environment and an app that notes
// help requests. A Recorder opened on a template binds its list box during data exchange, then
// appends what its handlers receive to vectors that the test compares afterwards. Two optional
// callbacks let a test act from inside a handler.
inline constexpr UINT kKeysDialog = 900;       // a default button
inline constexpr UINT kNoDefaultDialog = 901;  // none

inline const DialogItem kKeysItems[] = {
    {ControlClass::Button, 11, "First", 5, 5, 40, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP},
    {ControlClass::Button, 12, "Default", 50, 5, 40, 14,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
    {ControlClass::ListBox, 13, "", 5, 25, 90, 30,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | LBS_NOTIFY | WS_BORDER | WS_VSCROLL},
};
inline const DialogItem kNoDefaultItems[] = {
    {ControlClass::ListBox, 13, "", 5, 5, 90, 30,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | LBS_NOTIFY | WS_BORDER},
};
// The last number in each template is the length of its item array, 3 here and 1 below, so adding
// a control means raising it too.
inline const DialogTemplate kKeys = {
    kKeysDialog, "Keys",          0, 0,          100, 60, WS_POPUP | WS_CAPTION | WS_SYSMENU,
    0,           "MS Sans Serif", 8, kKeysItems, 3};
inline const DialogTemplate kNoDefault = {kNoDefaultDialog,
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
inline const DialogTemplate* const kTestDialogs[] = {&kKeys, &kNoDefault};
inline const ResourceSet kTestResources = {kTestDialogs, 2, nullptr, 0, nullptr, 0};
// An inline variable is initialised once per program, however many test files include this header,
// so the set is registered once. It is handed over by address, which stays good because the set is
// static.
inline const bool kRegistered = RegisterResourceSet(&kTestResources);

class TestApp : public CWinApp {
  public:
    void WinHelp(DWORD data, UINT command) override {
        if (recordHelp) {
            // Only the topic is kept; the command is dropped and the base class is not called, so
            // no help starts unless a test clears recordHelp.
            helpTopics.push_back(data);
        } else {
            CWinApp::WinHelp(data, command);
        }
    }
    bool recordHelp = true;
    std::vector<DWORD> helpTopics;
};

// Records what reaches it: commands of its controls, OK/Cancel, system commands, closing.
// Its message map is in dialog_test.cpp: the map defines members, so only one file may hold it.
class Recorder : public CDialog {
  public:
    explicit Recorder(UINT id, CWnd* parent = nullptr) : CDialog(id, parent) {}
    std::vector<std::string> log;
    std::vector<WPARAM> notices;
    std::vector<int> selections;
    std::vector<UINT> sysCommands;
    CListBox m_list;
    // Set this before creating the dialog if its list has another id, as with 1002 in the
    // downloader dialog.
    int listId = 13;
    std::function<void()> onNotice;
    std::function<void()> onSelChange;

  protected:
    void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, listId, m_list); }
    void OnOK() override {
        // Logged before the base class acts, so whatever that call goes on to log comes after this
        // entry.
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

class Windows : public ::testing::Test {
  protected:
    // Declared before the app, so it is built first and outlives it.
    ScratchEnv env;
    TestApp app;
};

// The id must belong to a control of the dialog, as the result of the lookup is used unchecked.
inline QWidget* Control(CWnd& dialog, int id) {
    return dialog.GetDlgItem(id)->GetWidget();
}
