#include "ui/security_warning.h"

#include <memory>
#include <string>

#include "catalogue/pinned_keys.h"
#include "catalogue/stored_files.h"
#include "system/translate.h"
#include "windowing/message_box.h"
#include "windowing/win_types.h"

namespace {

// A name from the list shown between isolates, so that no character in it can reorder the text
// around it.
std::string Isolated(const std::string& name) {
    // U+2068 opens an isolate and U+2069 closes it. Both are needed: without the second, the text
    // after the name would belong to the isolate too.
    return "\u2068" + name + "\u2069";
}

bool UserAgrees(const std::string& name, const std::string& origin, bool matchesSignedList) {
    const std::string from =
        origin.empty() ? Translated(QT_TRANSLATE_NOOP("Plumwick", "the Internet")) : origin;
    const std::string text =
        Substituted(
            Translated(QT_TRANSLATE_NOOP("Plumwick", "The file \"%1\" was downloaded from %2.")),
            {Isolated(name), from}) +
        "\n" +
        Translated(matchesSignedList
                       ? QT_TRANSLATE_NOOP("Plumwick",
                                           "Its contents match the game list signed by Korvane "
                                           "Games.")
                       : QT_TRANSLATE_NOOP("Plumwick", "Its publisher cannot be verified.")) +
        "\n\n" + Translated(QT_TRANSLATE_NOOP("Plumwick", "Do you want to run this file?"));
    return MainWindowMessageBox(
               text.c_str(), Translated(QT_TRANSLATE_NOOP("Plumwick", "Security Warning")),
               MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2, YesAnswer::Deliberately) == IDYES;
}

}  // namespace

BOOL RunDownloadedProgram(const char* path, const char* expectedSha256, ProgramRefusal* why) {
    ProgramRefusal refusal = ProgramRefusal::None;
    const std::unique_ptr<CCheckedProgram> program =
        CCheckedProgram::Open(path, kStoredDir, &refusal);
    BOOL started = FALSE;
    if (program != nullptr) {
        // Only a list signed by a pinned key vouches for a hash; without one a hash only caught
        // corruption on the way, which the transfer already checked.
        bool matchesSignedList = false;
        if (ListKeysPinned()) {
            const std::string expected = expectedSha256 != nullptr ? expectedSha256 : "";
            matchesSignedList = !expected.empty() && program->Sha256() == expected;
            if (!matchesSignedList) {
                // Not the bytes the signed list names, and the transfer checked those.
                refusal = ProgramRefusal::Changed;
            }
        }
        if (refusal == ProgramRefusal::None &&
            UserAgrees(program->Name(), program->Origin(), matchesSignedList)) {
            started = program->Start(&refusal);
        }
    }
    if (why != nullptr) {
        *why = refusal;
    }
    return started;
}

std::string WhyNotStarted(const std::string& name, ProgramRefusal why) {
    const char* reason = nullptr;
    // Each value listed sets a reason. A new ProgramRefusal needs a case here, or Translated would
    // be given a null pointer.
    switch (why) {
        case ProgramRefusal::Gone:
            reason = QT_TRANSLATE_NOOP("Plumwick", "The file is no longer there.");
            break;
        case ProgramRefusal::NotRegular:
            reason = QT_TRANSLATE_NOOP(
                "Plumwick", "It is not a regular file in this program's download folder.");
            break;
        case ProgramRefusal::Changed:
            reason = QT_TRANSLATE_NOOP("Plumwick", "The file was changed after it was checked.");
            break;
        case ProgramRefusal::NotStarted:
        case ProgramRefusal::None:
            reason = QT_TRANSLATE_NOOP("Plumwick", "It could not be started as a program.");
            break;
    }
    return Substituted(
               Translated(QT_TRANSLATE_NOOP("Plumwick", "The installer \"%1\" was not started.")),
               {Isolated(name)}) +
           "\n" + Translated(reason);
}
