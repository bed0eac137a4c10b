// Painting with a QPainter on the window's widget, and the icon sizes.
#include "windowing/paint.h"

#include <QPainter>
#include <QWidget>

#include "windowing/icon_handle.h"
#include "windowing/window.h"

int GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXICON:
        case SM_CYICON:
            return 32;
        case SM_CXSMICON:
        case SM_CYSMICON:
            return 16;
        default:
            return 0;
    }
}

BOOL CDC::DrawIcon(int x, int y, HICON icon) {
    if (m_painter == nullptr || icon == nullptr) {
        return FALSE;
    }
    m_painter->drawPixmap(x, y, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON),
                          icon->image32);
    return TRUE;
}

CPaintDC::CPaintDC(CWnd* window) {
    if (window != nullptr && window->GetWidget() != nullptr) {
        m_ownPainter = std::make_unique<QPainter>(window->GetWidget());
        m_painter = m_ownPainter.get();
    }
}

// Here, where QPainter is a complete type.
CPaintDC::~CPaintDC() = default;
