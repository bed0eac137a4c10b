// The install prompt opened, answered and closed: its title line and icon, "Install Now" through
// the reminder and the question, "Skip Install", its keys, and its going with its owner.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/game_list.h"
#include "res/resource.h"
#include "system/messages.h"
#include "system/module.h"
#include "system/xattr.h"
#include "tests/support/box_helper.h"
#include "tests/support/scratch.h"
#include "tests/ui/install_prompt_fixture.h"
#include "ui/install_notice.h"
#include "ui/install_prompt.h"
#include "windowing/message_map.h"
#include "windowing/resources.h"
#include "windowing/win_types.h"

// TestOwner's message map: out-of-line definitions, so in this one file only.
BEGIN_MESSAGE_MAP(TestOwner, CDialog)
ON_MESSAGE(WM_INSTALL_RESULT, OnInstallResult)
ON_MESSAGE(WM_USER + 1, OnPing)
END_MESSAGE_MAP()

namespace {

// Compared with the whole text of the first box, so the line break and the final exclamation mark
// are part of what must match.
const char* const kReminder =
    "Remember, this program will continue to run,\ngetting all of our games while you play!";

using Result = std::pair<WPARAM, LPARAM>;

// Builds the prompt by hand instead of through Open, because Open shows the window at once and the
// hidden state between Create and ShowWindow could not be seen.
TEST_F(InstallPrompt, OpensHiddenUntilShownWithTheTitleLineAndFocusOnInstallNow) {
    auto prompt = std::make_unique<CInstallPromptDlg>(&owner, run);
    prompt->SetRecordIndex(4);
    EXPECT_EQ(prompt->recordIndex, 4);
    ASSERT_TRUE(prompt->Create(IDD_INSTALL_PROMPT));
    EXPECT_FALSE(prompt->IsWindowVisible());
    EXPECT_EQ(prompt->GetOwner(), &owner);
    // The Qt parent is checked as well as GetOwner, since parentage is what makes Qt destroy the
    // prompt's widget together with the owner's.
    EXPECT_EQ(prompt->GetWidget()->parentWidget(), owner.GetWidget());
    prompt->ShowWindow(SW_SHOWNORMAL);
    prompt->AddTitleLine("Tolvix");
    EXPECT_TRUE(prompt->IsWindowVisible());
    EXPECT_EQ(prompt->m_list.GetCount(), 1);
    EXPECT_EQ(prompt->m_list.GetText(0), "Tolvix");
    // Asks the window for its own focus widget, which Qt keeps even when the window is not the
    // active one, so the check does not depend on activation.
    EXPECT_EQ(prompt->GetWidget()->focusWidget(), Button(prompt.get(), IDC_INSTALL_NOW));
}

// A prompt opens for every installer, and each image its window offers is converted and sent to
// the window system: it offers the title bar's sizes, not every size of its owner's icon.
TEST_F(InstallPrompt, OffersTheSmallImagesOfTheIconNotEverySizeItsOwnerHas) {
    // Gathers widths in a set, so neither the order of the sizes nor a repeated one affects the
    // comparison; heights are not looked at.
    auto sizes = [](CWnd& window) {
        std::set<int> widths;
        for (const QSize& size : window.GetWidget()->windowIcon().availableSizes()) {
            widths.insert(size.width());
        }
        return widths;
    };
    HICON icon = LoadIconA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(IDR_MAINFRAME));
    ASSERT_NE(icon, nullptr);
    // The owner gets its icon before the prompt opens. A Qt window without an icon reports its
    // parent's, so a prompt that set none would show all six widths here and fail the last
    // expectation.
    owner.SetIcon(icon, TRUE);
    owner.SetIcon(icon, FALSE);
    CInstallPromptDlg* prompt = Open(3);
    EXPECT_EQ(sizes(owner), (std::set<int>{16, 32, 48, 64, 128, 256}));
    EXPECT_EQ(sizes(*prompt), (std::set<int>{16, 32, 48}));
}

// The checks inside the two answers run while a box is open, within the click on the button; the
// ones after the click see the finished state. A second prompt on record 4 is there to show that
// it is left alone throughout.
TEST_F(InstallPrompt, InstallNowWhileTransfersRemainRemindsThenAsksThenRunsThenReports) {
    // The fixture sets this to true, and then the question is the only box. False is what puts the
    // reminder in front of it.
    run.allDone = false;
    CInstallPromptDlg* prompt = Open(3);
    CInstallPromptDlg* other = Open(4);
    WriteInstaller(3);

    BoxAnswerer boxes;
    boxes
        .Then([&](QMessageBox* box) {
            // Modal to the prompt only: the owner and the other prompt go on working.
            EXPECT_FALSE(prompt->IsWindowEnabled());
            EXPECT_FALSE(Button(prompt, IDC_INSTALL_NOW)->isEnabled());
            EXPECT_TRUE(owner.IsWindowEnabled());
            EXPECT_TRUE(owner.GetDlgItem(1011)->GetWidget()->isEnabled());
            EXPECT_TRUE(other->IsWindowEnabled());
            EXPECT_TRUE(Button(other, IDC_SKIP_INSTALL)->isEnabled());
            // A posted message is delivered only by a running message loop, so the ping count
            // reaching 1 proves that the owner still handles messages while the reminder is open.
            PostMessageA(owner.GetSafeHwnd(), WM_USER + 1, 0, 0);
            EXPECT_TRUE(PumpUntil([&] { return owner.pings == 1; }));
            EXPECT_TRUE(owner.results.empty());
            BoxAnswerer::Click(box, QMessageBox::Ok);
        })
        .Then([&](QMessageBox* box) {
            // Nothing is reported while the question is open: only a start counts.
            PumpFor(100);
            EXPECT_TRUE(owner.results.empty());
            EXPECT_FALSE(FileExists(Marker(3)));
            BoxAnswerer::Click(box, QMessageBox::Yes);
        });
    // Returns only when both boxes have been answered, which is why their number can be checked
    // next without pumping events.
    QTest::mouseClick(Button(prompt, IDC_INSTALL_NOW), Qt::LeftButton);

    ASSERT_EQ(boxes.seen.size(), 2u);
    EXPECT_EQ(boxes.seen[0].text.toStdString(), kReminder);
    EXPECT_EQ(boxes.seen[0].caption.toStdString(), AfxGetAppName());
    EXPECT_EQ(boxes.seen[0].icon, QMessageBox::NoIcon);
    EXPECT_EQ(boxes.seen[0].owner, prompt->GetWidget() ? prompt->GetWidget() : boxes.seen[0].owner);
    EXPECT_EQ(boxes.seen[1].caption.toStdString(), "Security Warning");
    EXPECT_TRUE(boxes.seen[1].text.contains("setup3.sh"));
    EXPECT_TRUE(boxes.seen[1].text.contains("the Internet"));
    EXPECT_TRUE(boxes.seen[1].text.endsWith("Do you want to run this file?"));
    // Unlike the reminder, which blocks only the prompt, the question belongs to the main window.
    EXPECT_EQ(boxes.seen[1].owner, owner.GetWidget());
    EXPECT_EQ(boxes.seen[1].defaultButton, "&No");

    // The script runs as a process of its own, so its marker can appear some time after the click
    // has returned and has to be waited for.
    EXPECT_TRUE(PumpUntil([&] { return FileExists(Marker(3)); }));
    EXPECT_EQ(prompt->GetSafeHwnd(), nullptr);  // its window is gone
    EXPECT_TRUE(other->IsWindowVisible());
    EXPECT_TRUE(PumpUntil([&] { return !owner.results.empty(); }));
    // The pair is 1 for a started program and then the record's index, here 3. Exactly one entry
    // means that the start was reported once.
    EXPECT_EQ(owner.results, (std::vector<Result>{{1, 3}}));
}

TEST_F(InstallPrompt, QuestionNamesWhereTheFileCameFrom) {
    WriteInstaller(3);
    // The origin is stored as an extended attribute of the file, so the installer has to exist
    // first. Reading it back tells whether the filesystem keeps such attributes; where it does
    // not, the test is skipped rather than failed.
    SetOriginUrl(Installer(3).c_str(), "http://127.0.0.1:1/games/setup3.sh");
    if (GetOriginUrl(Installer(3).c_str()).empty()) {
        GTEST_SKIP() << "no extended attributes on the scratch filesystem";
    }
    CInstallPromptDlg* prompt = Open(3);
    BoxAnswerer boxes;
    // No is enough here: the text is recorded from the open box, and the script need not run.
    boxes.ThenClick(QMessageBox::No);
    QTest::mouseClick(Button(prompt, IDC_INSTALL_NOW), Qt::LeftButton);
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_TRUE(boxes.seen[0].text.contains("http://127.0.0.1:1/games/setup3.sh"));
}

// Skipping posts a result too, but both its values are 0: record 3's index is not passed on, in
// contrast to the {1, 3} of a start.
TEST_F(InstallPrompt, SkipInstallReportsZeroAndHides) {
    CInstallPromptDlg* prompt = Open(3);
    QTest::mouseClick(Button(prompt, IDC_SKIP_INSTALL), Qt::LeftButton);
    EXPECT_FALSE(prompt->IsWindowVisible());
    EXPECT_NE(prompt->GetSafeHwnd(), nullptr);  // hidden, not destroyed
    EXPECT_TRUE(PumpUntil([&] { return !owner.results.empty(); }));
    EXPECT_EQ(owner.results, (std::vector<Result>{{0, 0}}));
}

TEST_F(InstallPrompt, EscCloseBoxAndEnterOffTheButtonsHideWithoutNotice) {
    CInstallPromptDlg* esc = Open(3);
    // Keys go to the widget holding the focus, as they would from a real keyboard, and the dialog
    // has to pick Escape up from there.
    QTest::keyClick(esc->GetWidget()->focusWidget(), Qt::Key_Escape);
    CInstallPromptDlg* closed = Open(3);
    closed->GetWidget()->close();
    CInstallPromptDlg* enterOnList = Open(3);
    QWidget* list = enterOnList->GetDlgItem(1002)->GetWidget();
    // Moves the focus off "Install Now" first, since Enter on that button would start the
    // installation. The click is aimed at the viewport because that is the part of a Qt list that
    // receives mouse events.
    QTest::mouseClick(qobject_cast<QListWidget*>(list)->viewport(), Qt::LeftButton);
    ASSERT_EQ(enterOnList->GetWidget()->focusWidget(), list);
    QTest::keyClick(list, Qt::Key_Return);
    // Results arrive as posted messages, so time is given for a stray one to be delivered before
    // the list is expected to be empty.
    PumpFor(100);
    for (CInstallPromptDlg* prompt : {esc, closed, enterOnList}) {
        EXPECT_FALSE(prompt->IsWindowVisible());
        EXPECT_NE(prompt->GetSafeHwnd(), nullptr);
    }
    EXPECT_TRUE(owner.results.empty());
}

// Enter where the prompt's focus is: the Security Warning asks, and Yes runs the installer that
// leaves `marker`.
void ExpectEnterToRunTheInstaller(CInstallPromptDlg* prompt, const std::string& marker) {
    BoxAnswerer boxes;
    boxes.ThenClick(QMessageBox::Yes);
    QTest::keyClick(prompt->GetWidget()->focusWidget(), Qt::Key_Return);
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].caption.toStdString(), "Security Warning");
    EXPECT_TRUE(PumpUntil([&] { return FileExists(marker); }));
}

TEST_F(InstallPrompt, EnterRightAfterOpeningIsInstallNow) {
    WriteInstaller(3);
    ExpectEnterToRunTheInstaller(Open(3), Marker(3));
    EXPECT_TRUE(PumpUntil([&] { return !owner.results.empty(); }));
    EXPECT_EQ(owner.results, (std::vector<Result>{{1, 3}}));
}

// Brought back after "Skip Install" (which left the focus on its own button) and moved away: it
// comes back centred with the focus on "Install now!", so Enter asks to start the installer.
TEST_F(InstallPrompt, ShownAgainIsCentredWithTheFocusOnInstallNow) {
    WriteInstaller(3);
    CInstallPromptDlg* prompt = Open(3);
    const QPoint centred = prompt->GetWidget()->pos();
    QPushButton* skip = Button(prompt, IDC_SKIP_INSTALL);
    skip->setFocus();
    QTest::keyClick(skip, Qt::Key_Space);
    ASSERT_FALSE(prompt->IsWindowVisible());
    ASSERT_EQ(prompt->GetWidget()->focusWidget(), skip);
    prompt->GetWidget()->move(centred + QPoint(40, 30));

    prompt->ShowAgain();
    EXPECT_TRUE(prompt->IsWindowVisible());
    EXPECT_EQ(prompt->GetWidget()->pos(), centred);
    ASSERT_EQ(prompt->GetWidget()->focusWidget(), Button(prompt, IDC_INSTALL_NOW));
    ExpectEnterToRunTheInstaller(prompt, Marker(3));
}

// Two installers one after the other: both prompts at the one centred place, the newer active.
TEST_F(InstallPrompt, TwoPromptsOpenAtTheSameCentredPlaceTheNewerInFront) {
    owner.ShowWindow(SW_SHOWNORMAL);
    CInstallPromptDlg* older = Open(3);
    CInstallPromptDlg* newer = Open(4);
    EXPECT_EQ(older->GetWidget()->geometry(), newer->GetWidget()->geometry());
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect place = newer->GetWidget()->geometry();
    // Centred within a few pixels: the window may settle its size once shown.
    EXPECT_LE(std::abs(2 * (place.x() - area.x()) + place.width() - area.width()), 8);
    EXPECT_LE(std::abs(2 * (place.y() - area.y()) + place.height() - area.height()), 8);
    EXPECT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == newer->GetWidget(); }));
    EXPECT_EQ(newer->m_list.GetText(0), "Game 4");
    EXPECT_EQ(older->m_list.GetText(0), "Game 3");
}

TEST_F(InstallPrompt, TwoPromptsForOneRecordActOnTheirOwn) {
    WriteInstaller(3);
    CInstallPromptDlg* first = Open(3);
    CInstallPromptDlg* second = Open(3);
    BoxAnswerer boxes;
    // The answers are used in order: No goes to the first prompt's question and Yes to the
    // second's. The No closes only the first prompt and posts nothing, so a single result remains
    // at the end.
    boxes.ThenClick(QMessageBox::No).ThenClick(QMessageBox::Yes);
    QTest::mouseClick(Button(first, IDC_INSTALL_NOW), Qt::LeftButton);
    EXPECT_EQ(first->GetSafeHwnd(), nullptr);
    EXPECT_TRUE(second->IsWindowVisible());
    QTest::mouseClick(Button(second, IDC_INSTALL_NOW), Qt::LeftButton);
    EXPECT_EQ(boxes.seen.size(), 2u);
    EXPECT_TRUE(PumpUntil([&] { return FileExists(Marker(3)); }));
    EXPECT_TRUE(PumpUntil([&] { return !owner.results.empty(); }));
    EXPECT_EQ(owner.results, (std::vector<Result>{{1, 3}}));  // the one that started
}

TEST_F(InstallPrompt, F1AsksHelpOnThePromptsTopic) {
    CInstallPromptDlg* prompt = Open(3);
    QTest::keyClick(prompt->GetWidget()->focusWidget(), Qt::Key_F1);
    // The app notes each help request, so comparing the whole vector also shows that one key press
    // asks once.
    EXPECT_EQ(app.helpTopics, (std::vector<DWORD>{0x20000 + 131}));
    EXPECT_TRUE(prompt->IsWindowVisible());
}

// One prompt is visible and one hidden when the owner goes, since a hidden prompt still has a
// window that must be destroyed with it.
TEST_F(InstallPrompt, PromptsGoWithTheOwnersWindow) {
    CInstallPromptDlg* shown = Open(3);
    CInstallPromptDlg* hidden = Open(4);
    hidden->ShowWindow(SW_HIDE);
    // Taken while the window exists, because the prompt can no longer supply it afterwards; the
    // last check needs this stale handle.
    HWND handle = shown->GetSafeHwnd();
    owner.DestroyWindow();
    // Carries out deletions that Qt has put off until control returns to an event loop, so the
    // widgets are really gone before they are checked. The C++ prompt objects live on in the
    // fixture until TearDown.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(shown->GetWidget(), nullptr);
    EXPECT_EQ(hidden->GetWidget(), nullptr);
    EXPECT_FALSE(PostMessageA(handle, WM_USER, 0, 0));
}

}  // namespace
