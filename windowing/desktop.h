// What the desktop around the windows offers: whether the program is the one the user works in,
// bringing a window forward, notifications and taskbar progress on the session bus. Without a
// session bus or a notification server these do nothing, and nothing fails.
#pragma once

#include <functional>
#include <string>

// Whether the session has a bus (SessionBusThere, LeaveAbsentSessionBusAlone).
#include "system/buses.h"
// Whether the program is the one the user works in (IsProgramActive).
#include "windowing/attention.h"

class CWnd;

// The program's desktop entry id, which names its icon and entry to the desktop; empty when the
// application has none.
std::string DesktopEntryId();

// Shows the window (restored when minimised) and activates it. On Wayland a window comes forward
// only with the desktop's activation token for a user's action (`activationToken`, from a launch
// or a notification); without one the window asks for attention instead.
void BringWindowForward(CWnd* window, const std::string& activationToken = std::string());

// Notifications this program sent, by its own key; 0 stands for none.
using NotificationKey = int;

// A desktop notification with the program's icon. Its texts are plain text (markup characters
// are shown as they are). With an action label, choosing the notification or its action runs
// `onAction` on the window's thread, with the server's activation token (empty when it gave none).
struct DesktopNotice {
    std::string summary;
    std::string body;
    std::string actionLabel;
    std::function<void(const std::string& activationToken)> onAction;
};

// Sends `notice`, in place of the one `replaces` names while that is still up; returns its key.
NotificationKey ShowDesktopNotification(DesktopNotice notice, NotificationKey replaces = 0);
// Takes a notification back; one already closed or never shown is no fault.
void CloseDesktopNotification(NotificationKey key);
// Takes back every notification still up, waiting briefly for the bus: the program is ending.
void CloseAllDesktopNotifications();

// The program's taskbar entry: `progress` (0 to 1) shown while `progressVisible`, and `count`
// shown when above 0. Updates of one moment are merged, and sent a few times a second at most.
void SetTaskbarProgress(double progress, bool progressVisible, int count);
