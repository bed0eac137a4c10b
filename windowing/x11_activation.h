// Activation on X11 with the start id a launcher gave ("…_TIME<timestamp>"): the window manager
// weighs a request by the time of the user's action, and the id carries that time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class QWidget;

// The user's action time in a start id, when it names one.
std::optional<std::uint32_t> StartIdTime(const std::string& startId);

// Asks the window manager to activate `window` as of the action in `startId`; false when the
// program is not on X11 or the id names no time (the caller activates as usual then).
bool ActivateWithStartId(QWidget* window, const std::string& startId);
