#include "ui/security_warning.h"

#include <memory>
#include <string>

#include "catalogue/pinned_keys.h"
#include "catalogue/stored_files.h"
#include "system/checked_program.h"
#include "windowing/app.h"
#include "windowing/win_types.h"
#include "windowing/window.h"

namespace {

bool UserAgrees(const std::string& name, const std::string& origin, bool matchesSignedList) {
    const std::string text =
        "The file \"" + name + "\" was downloaded from " +
        (origin.empty() ? std::string("the Internet") : origin) + ".\n" +
        (matchesSignedList ? "Its contents match the game list signed by Korvane Games."
                           : "Its publisher cannot be verified.") +
        "\n\nDo you want to run this file?";
    CWnd none;
    CWnd* owner = AfxGetMainWnd() != nullptr ? AfxGetMainWnd() : &none;
    return owner->MessageBox(text.c_str(), "Security Warning",
                             MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) == IDYES;
}

}  // namespace

BOOL RunDownloadedProgram(const char* path, const char* expectedSha256) {
    const std::unique_ptr<CCheckedProgram> program =
        CCheckedProgram::Open(path, kMaxStoredNameLength);
    if (program == nullptr) {
        return FALSE;
    }
    // Only a list signed by a pinned key vouches for a hash; without one a hash only caught
    // corruption on the way, which the transfer already checked.
    bool matchesSignedList = false;
    if (ListKeysPinned()) {
        const std::string expected = expectedSha256 != nullptr ? expectedSha256 : "";
        if (expected.empty() || program->Sha256() != expected) {
            return FALSE;
        }
        matchesSignedList = true;
    }
    if (!UserAgrees(program->Name(), program->Origin(), matchesSignedList)) {
        return FALSE;
    }
    return program->Start();
}
