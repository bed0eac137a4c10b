#include "ui/security_warning.h"

#include <memory>
#include <string>

#include "catalogue/stored_files.h"
#include "system/checked_program.h"
#include "windowing/app.h"
#include "windowing/win_types.h"
#include "windowing/window.h"

namespace {

bool UserAgrees(const std::string& name, const std::string& origin) {
    const std::string text =
        "The file \"" + name + "\" was downloaded from " +
        (origin.empty() ? std::string("the Internet") : origin) +
        ".\nIts publisher cannot be verified.\n\nDo you want to run this file?";
    CWnd none;
    CWnd* owner = AfxGetMainWnd() != nullptr ? AfxGetMainWnd() : &none;
    return owner->MessageBox(text.c_str(), "Security Warning",
                             MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) == IDYES;
}

}  // namespace

BOOL RunDownloadedProgram(const char* path) {
    const std::unique_ptr<CCheckedProgram> program =
        CCheckedProgram::Open(path, kMaxStoredNameLength);
    if (program == nullptr || !UserAgrees(program->Name(), program->Origin())) {
        return FALSE;
    }
    return program->Start();
}
