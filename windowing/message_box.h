// The message box, modal to its owner only.
//
// Qt's exec() modality blocks every window of the application, but here the other windows (the
// main window while a prompt's box is open, other prompts) must stay usable and posted notices
// must keep being handled. So the box is a non-modal child window of its owner: only the owner's
// own controls are disabled (CWnd::EnableWindow), and a nested event loop runs until the box is
// answered, closed or destroyed with its owner.
#pragma once

#include "system/types.h"

class CWnd;

// How a Yes/No box may be answered Yes.
enum class YesAnswer {
    AnyWay,
    // Yes has no access key, so only a click, or Tab to it and Space or Enter, answers Yes; no
    // single key press does.
    Deliberately,
};

// Shows `text` under `caption` (the application's name when null) in front of `owner`, which may
// be null or have no window (the box then has no owner), and waits. `type`: MB_OK or MB_YESNO,
// with MB_ICONEXCLAMATION and MB_DEFBUTTON2 as options. IDOK, IDYES or IDNO; a box that goes
// without an answer gives IDOK or IDNO, and so does one asked for while the program ends, which
// does not open (system/session_end.h).
int RunMessageBox(CWnd* owner, const char* text, const char* caption, UINT type,
                  YesAnswer yes = YesAnswer::AnyWay);
// The same in front of the main window, or of none when there is none.
int MainWindowMessageBox(const char* text, const char* caption, UINT type,
                         YesAnswer yes = YesAnswer::AnyWay);
