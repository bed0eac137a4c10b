// What the desktop around the windows offers: whether the program is the one the user works in,
// bringing a window forward, notifications and taskbar progress on the session bus. Without a
// session bus or a notification server these do nothing, and nothing fails.
#pragma once

#include <functional>

// Whether the program is the one the user works in (IsProgramActive).
#include "windowing/attention.h"

class CWnd;

// Shows the window (restored when minimised) and activates it; where the window system lets no
// program take the focus (Wayland), the window asks for attention instead.
void BringWindowForward(CWnd* window);

// A desktop notification with the program's icon. With an action label, choosing the notification
// or its action runs `onAction` on the window's thread.
void ShowDesktopNotification(const char* summary, const char* body, const char* actionLabel,
                             std::function<void()> onAction);

// The program's taskbar entry: `progress` (0 to 1) shown while `progressVisible`, and `count`
// shown when above 0.
void SetTaskbarProgress(double progress, bool progressVisible, int count);
