// What the install prompt's tests share: a help-noting app, a stand-in owner, the fixture.
#pragma once

#include <gtest/gtest.h>

#include <QPushButton>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/game_list.h"
#include "coordinator/run_state.h"
#include "res/resource.h"
#include "tests/support/scratch.h"
#include "ui/install_prompt.h"
#include "windowing/app.h"
#include "windowing/dialog.h"
#include "windowing/message_map.h"
#include "windowing/win_types.h"

class TestApp : public CWinApp {
  public:
    void WinHelp(DWORD data, UINT) override { helpTopics.push_back(data); }
    std::vector<DWORD> helpTopics;
};

// Stands in for the main window: template 102, recording what is posted to it.
class TestOwner : public CDialog {
  public:
    TestOwner() : CDialog(IDD_DOWNLOADER_DIALOG) {}
    std::vector<std::pair<WPARAM, LPARAM>> results;
    int pings = 0;

  protected:
    LRESULT OnInstallResult(WPARAM wParam, LPARAM lParam) {
        results.emplace_back(wParam, lParam);
        return 0;
    }
    LRESULT OnPing(WPARAM, LPARAM) {
        ++pings;
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

class InstallPrompt : public ::testing::Test {
  protected:
    void SetUp() override {
        app.m_pMainWnd = &owner;
        ASSERT_TRUE(owner.Create(IDD_DOWNLOADER_DIALOG));
        run.allDone = true;
        for (int i : {3, 4}) {
            GameRecord& record = g_gameList[i];
            std::snprintf(record.name, sizeof record.name, "Game %d", i);
            std::snprintf(record.installerFile, sizeof record.installerFile, "setup%d.sh", i);
            record.state = Ready;
        }
    }
    void TearDown() override { prompts.clear(); }

    // The main window's way of opening a prompt.
    CInstallPromptDlg* Open(int index) {
        prompts.push_back(std::make_unique<CInstallPromptDlg>(&owner, run));
        CInstallPromptDlg* prompt = prompts.back().get();
        prompt->SetRecordIndex(index);
        prompt->Create(IDD_INSTALL_PROMPT);
        prompt->ShowWindow(SW_SHOWNORMAL);
        prompt->AddTitleLine(g_gameList[index].name);
        return prompt;
    }

    static QPushButton* Button(CWnd* dialog, int id) {
        return qobject_cast<QPushButton*>(dialog->GetDlgItem(id)->GetWidget());
    }

    std::string Installer(int index) { return env.TempDir() + g_gameList[index].installerFile; }
    std::string Marker(int index) { return env.Path("ran-" + std::to_string(index)); }
    // A real program: a shell script that leaves a marker file.
    void WriteInstaller(int index) {
        WriteFile(Installer(index), "#!/bin/sh\necho ran > '" + Marker(index) + "'\n");
    }

    ScratchEnv env;
    RunState run;  // what the coordinator would tell the prompts
    TestApp app;
    TestOwner owner;
    std::vector<std::unique_ptr<CInstallPromptDlg>> prompts;
};
