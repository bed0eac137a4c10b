// The notices posted to the main window, and the index that stands for the list transfer.
#pragma once

#include "platform/messages.h"

constexpr int LIST_INDEX = -1;

// wParam: record index or LIST_INDEX; lParam: 0 completed, 1 failed.
constexpr UINT WM_TRANSFER_DONE = 0x501;
// wParam: whole percent of the expected size, truncated, not capped; lParam: 100.
constexpr UINT WM_TRANSFER_PROGRESS = 0x502;
// wParam: 1 "Install now!" or 0 "Skip Install"; lParam: record index with 1, 0 with 0.
constexpr UINT WM_INSTALL_RESULT = 0x503;

constexpr LPARAM TRANSFER_COMPLETED = 0;
constexpr LPARAM TRANSFER_FAILED = 1;
