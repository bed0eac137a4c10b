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

// Shows `text` under `caption` (the application's name when null) in front of `owner`, which may
// have no window (the box then has no owner), and waits. `type`: MB_OK or MB_YESNO, with
// MB_ICONEXCLAMATION and MB_DEFBUTTON2 as options. IDOK, IDYES or IDNO; a box that goes without an
// answer gives IDOK or IDNO, and so does one asked for while the program ends, which does not open
// (system/session_end.h).
int RunMessageBox(CWnd& owner, const char* text, const char* caption, UINT type);
