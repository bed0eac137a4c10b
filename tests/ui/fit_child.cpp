// One display setting on a real X display, run by fit_test on a 1024 x 768 Xvfb: every dialog
// template and every message box of the program is built and shown, each text must fit its control
// and each window the screen, and the frame must offer what the template asks for. The main
// window, the prompt and the About box are saved as screenshots (PLUMWICK_SHOT_DIR).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <string>

#include "catalogue/game_list.h"
#include "catalogue/stored_files.h"
#include "coordinator/run_state.h"
#include "res/resource.h"
#include "system/private_dir.h"
#include "system/translate.h"
#include "system/xattr.h"
#include "tests/support/box_helper.h"
#include "tests/support/scratch.h"
#include "ui/about_dlg.h"
#include "ui/install_prompt.h"
#include "ui/security_warning.h"
#include "ui/status_line.h"
#include "windowing/app.h"
#include "windowing/controls.h"
#include "windowing/dialog.h"
#include "windowing/win_types.h"

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

QScreen* Screen() {
    return QGuiApplication::primaryScreen();
}

// Each text of the window is drawn whole inside its control: labels as wide as their text with
// their own flags and as tall as they say they need, push buttons inside what the style leaves
// for their text.
void ExpectTextsFit(QWidget* window, const std::string& what) {
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(window) || label->text().isEmpty()) {
            continue;
        }
        const QRect inside = label->contentsRect();
        const int flags = int(label->alignment()) | (label->wordWrap() ? int(Qt::TextWordWrap) : 0);
        const int width =
            QFontMetrics(label->font())
                .boundingRect(QRect(0, 0, inside.width(), 1 << 20), flags, label->text())
                .width();
        const int height =
            label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
        EXPECT_LE(width, inside.width()) << what << ": " << label->text().toStdString();
        EXPECT_LE(height, label->height()) << what << ": " << label->text().toStdString();
        const QRect onWindow(label->mapTo(window, QPoint(0, 0)), label->size());
        EXPECT_TRUE(window->rect().contains(onWindow))
            << what << ": " << label->text().toStdString();
    }
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        if (!button->isVisibleTo(window)) {
            continue;
        }
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QRect inside =
            button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        const QSize need = QFontMetrics(button->font()).size(Qt::TextShowMnemonic, button->text());
        EXPECT_LE(need.width(), inside.width()) << what << ": " << button->text().toStdString();
        EXPECT_LE(need.height(), inside.height()) << what << ": " << button->text().toStdString();
    }
}

// Inside the screen's available area, and no larger than the 1024 x 768 pixels of the screen.
void ExpectOnScreen(QWidget* window, const std::string& what) {
    const QRect frame = window->frameGeometry();
    const QRect area = Screen()->availableGeometry();
    EXPECT_TRUE(area.contains(frame))
        << what << " at " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
        << frame.height() << ", screen area " << area.width() << "x" << area.height();
    const double ratio = Screen()->devicePixelRatio();
    EXPECT_LE(frame.width() * ratio, 1024.0) << what;
    EXPECT_LE(frame.height() * ratio, 768.0) << what;
}

// The X properties the window manager builds the frame from.
std::string Xprop(QWidget* window, const char* property) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::number(window->winId()), property});
    if (!xprop.waitForFinished(10000)) {
        return {};
    }
    return xprop.readAllStandardOutput().toStdString();
}

// No maximise button or function unless asked for, a minimise one exactly when asked for, and a
// fixed size, which window managers take as "cannot be maximised" as well.
void ExpectFrame(QWidget* window, bool minimiseBox, const std::string& what) {
    const QString hints = QString::fromStdString(Xprop(window, "_MOTIF_WM_HINTS"));
    QRegularExpressionMatch values =
        QRegularExpression(QStringLiteral("= (0x[0-9a-f]+), (0x[0-9a-f]+), (0x[0-9a-f]+)"))
            .match(hints);
    ASSERT_TRUE(values.hasMatch()) << what << ": " << hints.toStdString();
    const unsigned flags = values.captured(1).toUInt(nullptr, 16);
    const unsigned functions = values.captured(2).toUInt(nullptr, 16);
    const unsigned decorations = values.captured(3).toUInt(nullptr, 16);
    constexpr unsigned kFunctions = 0x1, kAll = 0x1, kMinimize = 0x8, kMaximize = 0x10;
    constexpr unsigned kDecorMinimize = 0x20, kDecorMaximize = 0x40;
    ASSERT_TRUE(flags & kFunctions) << what;  // the functions are listed, not "all"
    EXPECT_FALSE(functions & kAll) << what;
    EXPECT_FALSE(functions & kMaximize) << what;
    EXPECT_FALSE(decorations & kDecorMaximize) << what;
    EXPECT_EQ(bool(functions & kMinimize), minimiseBox) << what;
    EXPECT_EQ(bool(decorations & kDecorMinimize), minimiseBox) << what;

    const QString size = QString::fromStdString(Xprop(window, "WM_NORMAL_HINTS"));
    QRegularExpressionMatch minimum =
        QRegularExpression(QStringLiteral("minimum size: (\\d+) by (\\d+)")).match(size);
    QRegularExpressionMatch maximum =
        QRegularExpression(QStringLiteral("maximum size: (\\d+) by (\\d+)")).match(size);
    ASSERT_TRUE(minimum.hasMatch() && maximum.hasMatch()) << what << ": " << size.toStdString();
    EXPECT_EQ(minimum.captured(1), maximum.captured(1)) << what;
    EXPECT_EQ(minimum.captured(2), maximum.captured(2)) << what;
}

void Shoot(QWidget* window, const std::string& name) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window)) << name;
    window->repaint();
    QGuiApplication::sync();
    const QPixmap shot = window->screen()->grabWindow(window->winId());
    ASSERT_FALSE(shot.isNull()) << name;
    EXPECT_EQ(shot.size(), window->size() * window->devicePixelRatio()) << name;
    const std::string folder = Env("PLUMWICK_SHOT_DIR");
    if (!folder.empty()) {
        EXPECT_TRUE(shot.save(QString::fromStdString(folder + "/" + name + ".png"))) << name;
    }
}

class Fit : public ::testing::Test {
  protected:
    void SetUp() override {
        // The program's texts in the language the setting asks for.
        static const bool translated =
            LoadProgramTranslations(PLUMWICK_TRANSLATIONS_DIR, "plumwick");
        (void)translated;
        app.m_pMainWnd = &main;
        ASSERT_TRUE(main.Create(IDD_DOWNLOADER_DIALOG));
        main.GetWidget()->move(0, 0);
        main.ShowWindow(SW_SHOWNORMAL);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main.GetWidget()));
    }
    void TearDown() override { app.m_pMainWnd = nullptr; }

    ScratchEnv env;
    CWinApp app;
    CDialog main{IDD_DOWNLOADER_DIALOG};
};

TEST(Setting, IsTheOneAskedFor) {
    // A setting that silently did not apply would pass everything below at 1x.
    EXPECT_EQ(Screen()->geometry().size() * Screen()->devicePixelRatio(), QSize(1024, 768));
    if (!Env("PLUMWICK_EXPECT_RATIO").empty()) {
        EXPECT_EQ(Screen()->devicePixelRatio(), std::stod(Env("PLUMWICK_EXPECT_RATIO")));
    }
    if (Env("PLUMWICK_EXPECT_LANGUAGE") == "de") {
        ASSERT_TRUE(LoadProgramTranslations(PLUMWICK_TRANSLATIONS_DIR, "plumwick"));
        EXPECT_STREQ(Translated("Exit Now"), "Jetzt beenden");
    }
    if (!Env("PLUMWICK_EXPECT_POINTS").empty()) {
        EXPECT_EQ(QFontDatabase::systemFont(QFontDatabase::GeneralFont).pointSizeF(),
                  std::stod(Env("PLUMWICK_EXPECT_POINTS")));
    }
}

TEST_F(Fit, EveryTemplateFitsItsTextsAndTheScreenAndHasTheFrameItAsksFor) {
    // The main window as it looks during a run: four records, the third one arriving.
    const std::pair<const char*, std::int32_t> records[] = {
        {"Lantern Keep", Present},
        {"Moon Garden", Ready},
        {"Tide Pool", Downloading},
        {"Harbour Lights", Waiting},
    };
    CListBox list;
    ASSERT_TRUE(list.SubclassDlgItem(IDC_GAME_LIST, &main));
    for (int i = 0; i < 4; ++i) {
        std::snprintf(g_gameList[i].name, sizeof g_gameList[i].name, "%s", records[i].first);
        g_gameList[i].state = records[i].second;
    }
    g_gameList.RefreshAllTexts();
    for (int i = 0; i < 4; ++i) {
        list.InsertString(i, g_gameList[i].displayText);
    }
    list.SetCurSel(2);
    CProgressCtrl bar;
    ASSERT_TRUE(bar.SubclassDlgItem(IDC_PROGRESS, &main));
    bar.SetPos(40);
    // The status line at its longest in a run of up to a hundred games: two-digit counts,
    // three-digit sizes, minutes.
    main.GetDlgItem(IDC_STATUS_LINE)
        ->SetWindowText(
            FormatStatusLine({88, 99, 888'800'000, 999'900'000}, 88'800'000, 3000).c_str());

    QWidget* window = main.GetWidget();
    ExpectTextsFit(window, "main window");
    ExpectOnScreen(window, "main window");
    ExpectFrame(window, true, "main window");
    Shoot(window, "main");
    main.ShowWindow(SW_HIDE);  // no WM here: windows would show through each other's shots

    RunState run;
    CInstallPromptDlg prompt(&main, run);
    prompt.SetRecordIndex(1);
    ASSERT_TRUE(prompt.Create(IDD_INSTALL_PROMPT));
    prompt.ShowWindow(SW_SHOWNORMAL);
    prompt.AddTitleLine("Tolvix: The Plum Orchard");
    ExpectTextsFit(prompt.GetWidget(), "prompt");
    ExpectOnScreen(prompt.GetWidget(), "prompt");
    ExpectFrame(prompt.GetWidget(), false, "prompt");
    Shoot(prompt.GetWidget(), "prompt");
    prompt.ShowWindow(SW_HIDE);

    CAboutDlg about(&main);
    ASSERT_TRUE(about.Create(IDD_ABOUTBOX, &main));
    about.ShowWindow(SW_SHOWNORMAL);
    ExpectTextsFit(about.GetWidget(), "About box");
    ExpectOnScreen(about.GetWidget(), "About box");
    ExpectFrame(about.GetWidget(), false, "About box");
    Shoot(about.GetWidget(), "about");
}

TEST_F(Fit, EveryMessageBoxFitsItsTextsAndTheScreen) {
    struct Box {
        const char* text;
        const char* caption;
        UINT type;
    };
    const Box boxes[] = {
        {"Empty", nullptr, MB_OK},
        {"Found on system", nullptr, MB_OK},
        {"Downloading...", nullptr, MB_OK},
        {"Still waiting to download...", nullptr, MB_OK},
        {"You installed it.", nullptr, MB_OK},
        {"Download failed. It will be tried again the next time this program runs.", nullptr,
         MB_OK},
        {"Remember, this program will continue to run,\ngetting all of our games while you play!",
         nullptr, MB_OK},
        {"Are you sure you want to exit?\nNot all downloads are complete.", "Verify", MB_YESNO},
        {"Failed to launch help.", nullptr, MB_ICONEXCLAMATION | MB_OK},
    };
    BoxAnswerer answers;
    auto check = [&](QMessageBox* box) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
        ExpectTextsFit(box, box->text().toStdString());
        ExpectOnScreen(box, box->text().toStdString());
        if (QAbstractButton* no = box->button(QMessageBox::No)) {
            no->click();
        } else {
            box->buttons().first()->click();
        }
    };
    for (const Box& box : boxes) {
        answers.Then(check);
        main.MessageBox(Translated(box.text), Translated(box.caption), box.type);
    }
    // The check before a downloaded installer starts, with a long origin as a real one has.
    const std::string installer = StoredFilePath("tolvix-the-plum-orchard-setup.sh");
    WriteFile(installer, "#!/bin/sh\n");
    SetOriginUrl(installer.c_str(),
                 "http://downloads.korvane.example/installers/2026/tolvix-the-plum-orchard-"
                 "setup.sh");
    answers.Then(check);
    EXPECT_FALSE(RunDownloadedProgram(installer.c_str()));  // answered No: nothing starts
    ASSERT_EQ(answers.seen.size(), std::size(boxes) + 1);
    EXPECT_EQ(answers.seen.back().caption.toStdString(), Translated("Security Warning"));
}

}  // namespace
