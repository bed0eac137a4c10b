#include "ui/security_warning.h"

#include <memory>
#include <string>

#include "catalogue/pinned_keys.h"
#include "catalogue/stored_files.h"
#include "windowing/app.h"
#include "windowing/win_types.h"
#include "windowing/window.h"

namespace {

// A name from the list shown between isolates, so that no character in it can reorder the text
// around it.
std::string Isolated(const std::string& name) {
    return "\u2068" + name + "\u2069";
}

bool UserAgrees(const std::string& name, const std::string& origin, bool matchesSignedList) {
    const std::string text =
        "The file \"" + Isolated(name) + "\" was downloaded from " +
        (origin.empty() ? std::string("the Internet") : origin) + ".\n" +
        (matchesSignedList ? "Its contents match the game list signed by Korvane Games."
                           : "Its publisher cannot be verified.") +
        "\n\nDo you want to run this file?";
    CWnd none;
    CWnd* owner = AfxGetMainWnd() != nullptr ? AfxGetMainWnd() : &none;
    return owner->MessageBox(text.c_str(), "Security Warning",
                             MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2 | MB_DELIBERATEYES) ==
           IDYES;
}

}  // namespace

BOOL RunDownloadedProgram(const char* path, const char* expectedSha256, ProgramRefusal* why) {
    ProgramRefusal refusal = ProgramRefusal::None;
    const std::unique_ptr<CCheckedProgram> program =
        CCheckedProgram::Open(path, kMaxStoredNameLength, &refusal);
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
    switch (why) {
        case ProgramRefusal::Gone:
            reason = "The file is no longer there.";
            break;
        case ProgramRefusal::NotRegular:
            reason = "It is not a regular file in this program's download folder.";
            break;
        case ProgramRefusal::Changed:
            reason = "The file was changed after it was checked.";
            break;
        case ProgramRefusal::NotStarted:
        case ProgramRefusal::None:
            reason = "It could not be started as a program.";
            break;
    }
    return "The installer \"" + Isolated(name) + "\" was not started.\n" + reason;
}
