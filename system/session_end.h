// The end of the session: SIGTERM, SIGHUP and SIGINT (a logout, a closed terminal, Ctrl+C) end
// the program the way a confirmed exit does, without asking.
//
// The signal handler only writes a byte to a pipe. A socket notifier on the window's thread reads
// it, calls the ending given at installation (the window framework sends the main window
// WM_ENDSESSION; its handler stops the transfer and cleans up), and then ends every event loop of
// that thread, the nested loops of open message boxes and modal dialogs included. Each such call
// returns as if its box had gone unanswered, and from then on no box or modal dialog opens, so the
// main window's DoModal returns and the program ends. A later signal changes nothing. A signal that
// the program was started to ignore (nohup, a background job) stays ignored.
#pragma once

#include <functional>

#include "system/types.h"

// Turns the three signals into the end of the session, `onEnd` first, and ignores SIGPIPE. Once,
// by AfxWinMain, on the window's thread, after the Qt application exists.
void AfxInstallSessionEnd(std::function<void()> onEnd);

// True once the session has begun to end: boxes and modal dialogs no longer open.
bool AfxIsSessionEnding();
