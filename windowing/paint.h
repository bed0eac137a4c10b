// Painting: the device context a WM_PAINT handler draws with, drawing icons, and the icon sizes.
#pragma once

#include <memory>

#include "system/types.h"
#include "windowing/win_types.h"

class QPainter;
class CWnd;

// SM_CXICON/SM_CYICON: 32, SM_CXSMICON/SM_CYSMICON: 16; 0 for anything else.
int GetSystemMetrics(int index);

// A device context for painting a window, valid while that window is being painted.
class CDC {
  public:
    explicit CDC(QPainter* painter = nullptr) : m_painter(painter) {}
    virtual ~CDC() = default;
    HDC GetSafeHdc() const { return reinterpret_cast<HDC>(const_cast<CDC*>(this)); }
    static CDC* FromHandle(HDC hdc) { return reinterpret_cast<CDC*>(hdc); }
    // Draws the icon's standard-size (32 × 32) image with its top left corner at (x, y).
    BOOL DrawIcon(int x, int y, HICON icon);
    QPainter* GetPainter() const { return m_painter; }

  protected:
    QPainter* m_painter;
};

// Painting of a window inside its WM_PAINT handler; draws nothing when there is no window.
class CPaintDC : public CDC {
  public:
    explicit CPaintDC(CWnd* window);
    ~CPaintDC() override;
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;

  private:
    std::unique_ptr<QPainter> m_ownPainter;
};
