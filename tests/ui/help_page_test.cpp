// The help pages quote the list's own state texts, in each of their languages: the texts the
// window shows, read from the built translations, each a term of the pages' list of states.
#include <gtest/gtest.h>

#include <QLocale>
#include <QTranslator>
#include <cstdint>
#include <string>

#include "catalogue/game_list.h"
#include "system/translate.h"
#include "tests/support/scratch.h"
#include "windowing/app.h"

namespace {

// The state texts without their leading blank, as a page's terms show them.
std::string Term(const QString& suffix) {
    return "<dt>" + suffix.trimmed().toStdString() + "</dt>";
}

TEST(HelpPages, QuoteEveryStateTextOfTheListInTheirLanguage) {
    for (const char* language : {"", "de", "fr"}) {
        SCOPED_TRACE(std::string("language ") + language);
        const std::string page =
            ReadFile(std::string(PLUMWICK_SOURCE_DIR "/docs/plumwick") +
                     (*language != '\0' ? std::string("_") + language : "") + ".html");
        ASSERT_FALSE(page.empty());
        QTranslator translation;
        if (*language != '\0') {
            ASSERT_TRUE(
                translation.load(QString("plumwick_") + language, PLUMWICK_TRANSLATIONS_DIR));
        }
        for (std::int32_t state = Present; state <= Failed; ++state) {
            const char* english = StateSuffix(state);
            const QString shown = *language != '\0' ? translation.translate(PLUMWICK_TEXTS, english)
                                                    : QString::fromUtf8(english);
            ASSERT_FALSE(shown.isEmpty()) << english;
            EXPECT_NE(page.find(Term(shown)), std::string::npos)
                << "the page does not quote " << shown.toStdString();
        }
    }
}

// The page F1 opens follows the user's language where a page in it lies beside the English one.
TEST(HelpPages, TheUsersLanguageChoosesThePage) {
    const std::string english = PLUMWICK_SOURCE_DIR "/docs/plumwick.html";
    struct Case {
        QLocale locale;
        std::string page;
    };
    const Case cases[] = {
        {QLocale(QLocale::German, QLocale::Austria), PLUMWICK_SOURCE_DIR "/docs/plumwick_de.html"},
        {QLocale(QLocale::French, QLocale::Canada), PLUMWICK_SOURCE_DIR "/docs/plumwick_fr.html"},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), english},
        {QLocale(QLocale::Italian, QLocale::Italy), english},  // no page in Italian
    };
    for (const Case& c : cases) {
        QLocale::setDefault(c.locale);
        EXPECT_EQ(LocalisedHelpFile(english.c_str()), c.page) << c.locale.name().toStdString();
    }
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    ScratchEnv env;
    const std::string alone = env.Path("alone.html");
    WriteFile(alone, "<p>help</p>");
    EXPECT_EQ(LocalisedHelpFile(alone.c_str()), alone) << "no sibling: the page itself";
    QLocale::setDefault(QLocale::c());
}

}  // namespace
