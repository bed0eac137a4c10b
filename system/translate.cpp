/*
 * Looks up translated texts, fills in their placeholders and finds the program's data files on
 * disk. Translated keeps its UTF-8 results in a map guarded by a mutex, because callers get bare
 * char pointers. Texts show as written until LoadProgramTranslations has installed a translator,
 * which needs the Qt application to exist.
 */
#include "system/translate.h"

#include "system/module.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>
#include <algorithm>
#include <filesystem>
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
    // An unchanged text goes back as the caller's own pointer, with no lock taken and nothing
    // stored.
    if (bytes == text) {
        return text;
    }
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_texts == nullptr) {
        g_texts = new std::map<std::string, std::unique_ptr<std::string>>();  // lives to the end
    }
    std::unique_ptr<std::string>& kept = (*g_texts)[text];
    if (kept == nullptr || *kept != bytes.toStdString()) {
        kept = std::make_unique<std::string>(bytes.toStdString());
    }
    return kept->c_str();
}

bool LoadProgramTranslations(const char* folder, const char* name) {
    // QTranslator reads a relative folder from the current one, which anybody may have made.
    if (folder == nullptr || folder[0] != '/' || name == nullptr ||
        QCoreApplication::instance() == nullptr) {
        return false;
    }
    // The application is the parent and deletes the translator at its end; one that fails to load
    // is deleted here.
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
        const std::size_t number = at[0] == '%' && at[1] >= '1' && at[1] <= '9'
                                       ? static_cast<std::size_t>(at[1] - '0')
                                       : 0;
        // A number without a value stays as written: "%1 of %3" with two values keeps its "%3".
        // Only one digit is read, so "%10" is the first value followed by "0".
        if (number > 0 && number <= values.size()) {
            result += *(values.begin() + (number - 1));
            ++at;
        } else {
            result += *at;
        }
    }
    return result;
}

namespace {

// The path with every link resolved, or empty when it does not exist.
std::filesystem::path Resolved(const std::string& path) {
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::canonical(path, error);
    return error ? std::filesystem::path() : resolved;
}

// Compares whole path components, so /a/build2/x is not inside /a/build, as a plain string prefix
// would have it. The folder itself does not count as inside. Both paths must be resolved already.
bool LiesInside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    const auto [folderEnd, pathAt] =
        std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return folderEnd == folder.end() && pathAt != path.end();
}

}  // namespace

std::string ProgramDataPath(const std::string& program, const std::string& installed,
                            const std::string& buildTree, const std::string& inBuildTree) {
    const std::filesystem::path resolved = Resolved(program);
    if (resolved.empty()) {
        return {};
    }
    const std::filesystem::path folder = resolved.parent_path();
    if (folder.filename() == "bin" && !installed.empty()) {
        // `installed` must be relative, since an absolute right-hand side would replace the
        // prefix. For /opt/x/bin/prog and "doc" this gives /opt/x/share/doc; when that is missing,
        // the build tree is still tried.
        const std::filesystem::path data = folder.parent_path() / "share" / installed;
        std::error_code error;
        if (std::filesystem::exists(data, error)) {
            return data.string();
        }
    }
    const std::filesystem::path tree =
        buildTree.empty() ? std::filesystem::path() : Resolved(buildTree);
    // An empty tree must be ruled out first: it has no components to differ, so LiesInside would
    // accept every program path.
    if (!tree.empty() && LiesInside(resolved, tree)) {
        return inBuildTree;
    }
    return {};
}

std::string RunningProgramDataPath(const std::string& installed, const std::string& buildTree,
                                   const std::string& inBuildTree) {
    return ProgramDataPath(ThisProgramPath(), installed, buildTree, inBuildTree);
}
