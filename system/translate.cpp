/*
 * Looks texts up through Qt's translators and hands them out as plain C strings, which g_texts
 * keeps alive after the Qt temporaries are gone. LoadProgramTranslations has to run first for the
 * program's own texts to change.
 */
#include "system/translate.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {

std::mutex g_lock;
// Each translated text once, so the pointers handed out stay valid.
std::map<std::string, std::unique_ptr<std::string>>* g_texts = nullptr;

}  // namespace

const char* Translated(const char* text) {
    if (text == nullptr || *text == '\0' || QCoreApplication::instance() == nullptr) {
        return text;
    }
    const QString translated = QCoreApplication::translate(PLUMWICK_TEXTS, text);
    const QByteArray bytes = translated.toUtf8();
    if (bytes == text) {
        // An untranslated text returns the caller's own pointer and takes no lock or map entry.
        return text;
    }
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_texts == nullptr) {
        g_texts = new std::map<std::string, std::unique_ptr<std::string>>();  // lives to the end
    }
    // Keyed by the source text's contents, so equal texts at different addresses share an entry.
    std::unique_ptr<std::string>& kept = (*g_texts)[text];
    if (kept == nullptr || *kept != bytes.toStdString()) {
        kept = std::make_unique<std::string>(bytes.toStdString());
    }
    return kept->c_str();
}

bool LoadProgramTranslations(const char* folder, const char* name) {
    if (folder == nullptr || name == nullptr || QCoreApplication::instance() == nullptr) {
        return false;
    }
    // The application owns the translator, which must outlive this call to stay in use.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QLocale(), QString::fromUtf8(name), QStringLiteral("_"),
                          QString::fromUtf8(folder))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

std::string Substituted(const char* text, std::initializer_list<std::string> values) {
    std::string result;
    for (const char* at = text; at != nullptr && *at != '\0'; ++at) {
        // Only one digit is read, so "%10" is %1 followed by '0'. A '%' at the very end just sees
        // the terminator.
        const std::size_t number = at[0] == '%' && at[1] >= '1' && at[1] <= '9'
                                       ? static_cast<std::size_t>(at[1] - '0')
                                       : 0;
        // A number without a value stays as written: with two values, "%3" is copied unchanged.
        if (number > 0 && number <= values.size()) {
            result += *(values.begin() + (number - 1));
            ++at;
        } else {
            result += *at;
        }
    }
    return result;
}
