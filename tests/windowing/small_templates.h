// Small windows of the tests' own, so the window layer is tested without the program's templates:
// a main window with a list and a bar, a box with a default OK, a prompt without a minimise box,
// and an icon.
#pragma once

#include "system/types.h"

constexpr UINT kSmallMain = 9301;
constexpr UINT kSmallBox = 9302;
constexpr UINT kSmallPrompt = 9303;
constexpr UINT kSmallIcon = 9304;
constexpr int kSmallList = 1002;  // in the main window: notifies, scrolls, a tab stop
constexpr int kSmallBar = 1003;   // in the main window

// True once the set is registered (at start-up).
bool SmallTemplatesRegistered();
