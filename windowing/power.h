// The system's sleep while transfers run: idle suspend held off (the desktop portal's inhibitor
// where the session has one, else logind's), and a suspend the user asks for delayed a moment so
// gathered bytes reach the disk first. Without the buses these do nothing, and nothing fails.
#pragma once

#include <functional>

// Holds idle suspend off while `awake`, and lets it go when not (at the run's end, a stop, exit).
void KeepSystemAwake(bool awake);
// While the hold lasts, `afterWake` runs once the system woke, on the window's thread; it may be
// empty.
void WhenSystemWakes(std::function<void()> afterWake);
