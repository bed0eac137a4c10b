// Every window and message box at three display settings, each on its own 1024 x 768 Xvfb: 1x,
// 2x (QT_SCALE_FACTOR), and a 16-point desktop font set the way a Plasma user sets it. The checks
// run in fit_child on that display; its screenshots are kept under the build folder, in
// screenshots/<setting>/.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/app/desktop_session.h"
#include "tests/support/scratch.h"

namespace {

// Each setting becomes a set of environment variables, and for a large font also a desktop
// configuration file, under which the child program runs on a fresh display. The parent judges the
// run by exit status, printed summary and screenshots. The child gets expectations in
// PLUMWICK_EXPECT_ variables, so a setting that did not take effect fails.
struct Setting {
    const char* name;
    std::vector<std::pair<const char*, const char*>> variables;
    bool largeFont;
};

// GoogleTest finds this by argument lookup and prints the name instead of the raw bytes of the
// struct.
void PrintTo(const Setting& setting, std::ostream* out) {
    *out << setting.name;
}

class OnXvfb : public ::testing::TestWithParam<Setting> {};

// The last entry makes the child check that "Exit Now" reads "Jetzt beenden", so English texts
// cannot pass as German.
const std::vector<std::pair<const char*, const char*>> kGerman = {
    {"LANG", "de_DE.UTF-8"},
    {"LANGUAGE", "de"},
    {"LC_ALL", ""},
    {"PLUMWICK_EXPECT_LANGUAGE", "de"}};

TEST_P(OnXvfb, EveryWindowAndBoxFitsItsTextsAndTheScreen) {
    if (QProcess::execute(QStringLiteral("sh"), {"-c", "command -v Xvfb >/dev/null"}) != 0) {
        GTEST_SKIP() << "no Xvfb";
    }
    const Setting& setting = GetParam();
    ScratchEnv env;
    CXvfb display;
    // The child multiplies the logical size by the pixel ratio and expects these numbers: at ratio
    // 2, 512 x 384 gives 1024 x 768.
    ASSERT_TRUE(display.Start("1024x768x24")) << display.Error();

    const std::string shots =
        std::string(PLUMWICK_BINARY_DIR) + "/screenshots/" + std::string(setting.name);
    // Old pictures go first, or one from an earlier run could satisfy the image checks at the end.
    std::filesystem::remove_all(shots);
    std::filesystem::create_directories(shots);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Must come before the setting's own variables: QT_SCALE_FACTOR is removed here and inserted
    // again for "Double".
    for (const char* inherited :
         {"WAYLAND_DISPLAY", "QT_SCALE_FACTOR", "QT_FONT_DPI", "QT_SCREEN_SCALE_FACTORS",
          "QT_ENABLE_HIGHDPI_SCALING", "XDG_CURRENT_DESKTOP", "KDE_SESSION_VERSION",
          "QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE"}) {
        environment.remove(inherited);
    }
    environment.insert("DISPLAY", QString::fromStdString(display.Display()));
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("PLUMWICK_SHOT_DIR", QString::fromStdString(shots));
    for (const auto& [name, value] : setting.variables) {
        environment.insert(name, value);
    }
    if (setting.largeFont) {
        // The desktop's own setting: Qt reads the Plasma font from kdeglobals in XDG_CONFIG_HOME.
        WriteFile(env.Path("home/.config/kdeglobals"),
                  "[General]\nfont=DejaVu Sans,16,-1,5,50,0,0,0,0,0\n");
        environment.insert("XDG_CURRENT_DESKTOP", "KDE");
        environment.insert("KDE_SESSION_VERSION", "5");
        environment.insert("PLUMWICK_EXPECT_POINTS", "16");
    }

    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QString::fromStdString(std::string(PLUMWICK_BINARY_DIR) + "/tests/ui/ui_fit_child"),
                {});
    // On a timeout the test returns and the QProcess destructor kills the child.
    ASSERT_TRUE(child.waitForFinished(90000)) << "fit_child did not end";
    const std::string output = child.readAll().toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(child.exitCode(), 0) << output;
    // An exit code of 0 would also come from a run with skipped tests. The count must change along
    // with the number of tests in fit_child.
    EXPECT_NE(output.find("[  PASSED  ] 3 tests."), std::string::npos) << output;

    for (const char* window : {"main", "prompt", "about"}) {
        QImage shot(QString::fromStdString(shots + "/" + window + ".png"));
        EXPECT_FALSE(shot.isNull()) << window;
        EXPECT_GT(shot.width(), 100) << window;
    }
}

// The names serve as test name suffixes and as screenshot folders, so they must be unique and made
// of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Settings, OnXvfb,
    ::testing::Values(
        Setting{"Plain", {}, false},
        Setting{"Double", {{"QT_SCALE_FACTOR", "2"}, {"PLUMWICK_EXPECT_RATIO", "2"}}, false},
        Setting{"LargeFont", {}, true},
        // The longest texts: German, also at 16 points.
        Setting{"German", kGerman, false}, Setting{"GermanLargeFont", kGerman, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
