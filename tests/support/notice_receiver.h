// A window that is nothing but a notice receiver: for running the download without a screen.
#pragma once

#include <functional>
#include <utility>

#include "system/messages.h"

class NoticeReceiver : public CNoticeTarget {
  public:
    using Handler = std::function<LRESULT(UINT, WPARAM, LPARAM)>;

    explicit NoticeReceiver(Handler handler)
        : m_handler(std::move(handler)), m_hWnd(AttachNoticeTarget(this)) {}
    ~NoticeReceiver() override { DetachNoticeTarget(m_hWnd); }
    NoticeReceiver(const NoticeReceiver&) = delete;
    NoticeReceiver& operator=(const NoticeReceiver&) = delete;

    HWND GetSafeHwnd() const { return m_hWnd; }
    LRESULT OnNotice(UINT message, WPARAM wParam, LPARAM lParam) override {
        return m_handler ? m_handler(message, wParam, lParam) : 0;
    }

  private:
    Handler m_handler;
    HWND m_hWnd;
};
