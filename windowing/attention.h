// Showing a window the program opens on its own (a prompt, a box) without handing it keys that
// were meant for another application.
//
// While the program is the active application, the new window takes the focus. Otherwise it is
// shown without activation (on X11 the window manager is told the window has no user time, so it
// does not focus it) and asks for attention instead: the urgency hint, a flashing taskbar entry.
#pragma once

class QWidget;

// True while a window of this program has the keyboard focus.
bool IsProgramActive();

// Shows the top-level `window` in front, activated only while the program is active.
void ShowInFront(QWidget* window);
