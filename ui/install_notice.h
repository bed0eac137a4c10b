// The notice an install prompt posts to the main window, posted and decoded by one pair of typed
// helpers.
#pragma once

#include "system/messages.h"

// wParam: 1 "Install now!" or 0 "Skip Install"; lParam: the record index with 1, 0 with 0.
constexpr UINT WM_INSTALL_RESULT = 0x503;

struct InstallResultNotice {
    bool installNow;
    int index;  // the record's, for "Install now!"
};

inline BOOL PostInstallNow(HWND window, int index) {
    return PostMessageA(window, WM_INSTALL_RESULT, 1, index);
}

inline BOOL PostSkipInstall(HWND window) {
    return PostMessageA(window, WM_INSTALL_RESULT, 0, 0);
}

inline InstallResultNotice DecodeInstallResult(WPARAM wParam, LPARAM lParam) {
    return {wParam == 1, static_cast<int>(lParam)};
}
