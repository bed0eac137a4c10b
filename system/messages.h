// Window handles and posted notices.
//
// A notice posted to a window is handled later on the thread that attached the window, one at a
// time, in posting order. Posting is safe from any thread. Once a window is detached its handle is
// dead for good: handles are never reused, so a late post is lost (FALSE) and never reaches another
// window or a destroyed object.
#pragma once

#include "system/types.h"

constexpr UINT WM_USER = 0x0400;

// The receiving side of a window: what a posted notice is handed to.
class CNoticeTarget {
  public:
    virtual ~CNoticeTarget() = default;
    virtual LRESULT OnNotice(UINT message, WPARAM wParam, LPARAM lParam) = 0;
};

// Gives the target a handle; its notices are handled on the calling thread, which must run a Qt
// event loop. Detach before the target goes away.
HWND AttachNoticeTarget(CNoticeTarget* target);
void DetachNoticeTarget(HWND hwnd);

BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
