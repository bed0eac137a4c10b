// The words of a French user: the status line's sizes and speeds in the locale's units and number
// format ("Mo", "ko/s", a decimal comma) and its texts translated, and the window menu in French.
// A binary of its own: a loaded translation stays for the process.
#include <gtest/gtest.h>

#include <QAction>
#include <QLocale>
#include <QMenu>
#include <QStringList>
#include <memory>
#include <string>

#include "res/resource.h"
#include "system/translate.h"
#include "tests/support/scratch.h"
#include "ui/status_line.h"
#include "windowing/app.h"
#include "windowing/dialog.h"
#include "windowing/menu.h"

namespace {

class FrenchWords : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
        ASSERT_TRUE(LoadProgramTranslations(PLUMWICK_TRANSLATIONS_DIR, "plumwick"));
    }
};

TEST_F(FrenchWords, TheStatusLineUsesTheLocalesUnitsAndNumbers) {
    struct Case {
        TransferStatus status;
        double speed;
        double left;
        const char* line;
    };
    const Case cases[] = {
        {{2, 4, 12'300'000, 40'000'000},
         3'200'000,
         8.6,
         "2 sur 4 \u00b7 12,3 Mo sur 40,0 Mo \u00b7 3,2 Mo/s \u00b7 environ 9 s restantes"},
        {{1, 3, 1'000'000, 40'000'000},
         450'000,
         -1,
         "1 sur 3 \u00b7 1,0 Mo sur 40,0 Mo \u00b7 450 ko/s"},
        {{1, 1, 100, 0}, 640, -1, "1 sur 1 \u00b7 100 octets \u00b7 640 octets/s"},
        {{1, 2, 1'000'000, 400'000'000},
         1e6,
         399,
         "1 sur 2 \u00b7 1,0 Mo sur 400,0 Mo \u00b7 1,0 Mo/s \u00b7 environ 7 min restantes"},
        {{1, 2, 1'000'000, 40'000'000, 20'000},
         0,
         -1,
         "1 sur 2 \u00b7 1,0 Mo sur 40,0 Mo \u00b7 en attente du r\u00e9seau \u00b7 nouvel essai "
         "dans 20 s"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatStatusLine(c.status, c.speed, c.left), c.line);
    }
}

TEST_F(FrenchWords, TheWindowMenuIsTranslated) {
    ScratchEnv env;
    CWinApp app;
    CDialog main{IDD_DOWNLOADER_DIALOG};
    app.m_pMainWnd = &main;
    ASSERT_TRUE(main.Create(IDD_DOWNLOADER_DIALOG));
    QStringList entries;
    const std::unique_ptr<CMenu> menu = CreateSystemMenu(&main, true);
    for (QAction* action : menu->GetMenu()->actions()) {
        if (!action->isSeparator()) {
            entries << action->text();
        }
    }
    EXPECT_EQ(entries, (QStringList{"R\u00e9d&uire", "&Fermer\tAlt+F4"}));
    app.m_pMainWnd = nullptr;
}

}  // namespace
