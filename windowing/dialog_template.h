// Dialog templates as data, the mapping of dialog units to pixels, and building a template's
// controls. The templates are found by number through the resource registry
// (windowing/resources.h).
//
// A template's font stands for the user's dialog font, so a dialog is laid out at the desktop's
// general font and size, and everything grows with it. Two things bend the template's rectangles,
// neither moving another control: a static text whose rectangle is too small for its text at that
// font grows to what the text needs, and a dialog too large for its screen is laid out at a smaller
// font until it fits.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>
#include <vector>

#include "system/types.h"
#include "windowing/win_types.h"

class QScreen;
class QString;
class QWidget;
class CWnd;

// Window styles.
constexpr DWORD WS_POPUP = 0x80000000u;
constexpr DWORD WS_CHILD = 0x40000000u;
constexpr DWORD WS_VISIBLE = 0x10000000u;
constexpr DWORD WS_DISABLED = 0x08000000u;
constexpr DWORD WS_CAPTION = 0x00C00000u;
constexpr DWORD WS_BORDER = 0x00800000u;
constexpr DWORD WS_VSCROLL = 0x00200000u;
constexpr DWORD WS_SYSMENU = 0x00080000u;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000u;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000u;
constexpr DWORD WS_TABSTOP = 0x00010000u;  // on controls
constexpr DWORD WS_EX_APPWINDOW = 0x00040000u;
// Dialog styles.
constexpr DWORD DS_SETFONT = 0x0040u;
constexpr DWORD DS_MODALFRAME = 0x0080u;
constexpr DWORD DS_CENTER = 0x0800u;
// Control styles.
constexpr DWORD BS_PUSHBUTTON = 0x0000u;
constexpr DWORD BS_DEFPUSHBUTTON = 0x0001u;
constexpr DWORD LBS_NOTIFY = 0x0001u;
constexpr DWORD LBS_NOINTEGRALHEIGHT = 0x0100u;
constexpr DWORD LBS_NOSEL = 0x4000u;
constexpr DWORD SS_LEFT = 0x0000u;
constexpr DWORD SS_ICON = 0x0003u;
constexpr DWORD SS_NOPREFIX = 0x0080u;
constexpr DWORD PBS_SMOOTH = 0x0001u;  // a bar without segments

constexpr int IDC_STATIC = -1;

enum class ControlClass { Button, ListBox, Progress, Static };

// One control; position and size in dialog units.
struct DialogItem {
    ControlClass kind;
    int id;
    const char* text;  // for an SS_ICON static: unused, see iconId
    short x, y, cx, cy;
    DWORD style;
    UINT iconId = 0;
    // What a screen reader calls a control that no static text labels; never shown.
    const char* accessibleName = nullptr;
};

struct DialogTemplate {
    UINT id;
    const char* caption;
    short x, y, cx, cy;
    DWORD style;
    DWORD exStyle;
    const char* fontName;
    int pointSize;
    const DialogItem* items;  // in tab order
    int itemCount;
};

// The font a template names. "MS Sans Serif" 8 pt is the user's dialog font: the desktop's general
// font at the size the user chose; other point sizes scale from it.
QFont DialogFont(const DialogTemplate& dialog);
// The dialog base units of a font: its average character width and its height in pixels.
struct DialogBaseUnits {
    int averageWidth;
    int height;
};
DialogBaseUnits BaseUnitsOf(const QFont& font);
// Dialog units to pixels: x · averageWidth / 4 and y · height / 8, rounded.
inline int DluToPixelsX(const DialogBaseUnits& units, int x) {
    return (x * units.averageWidth * 2 + 4) / 8;  // x * w / 4, rounded
}
inline int DluToPixelsY(const DialogBaseUnits& units, int y) {
    return (y * units.height * 2 + 8) / 16;  // y * h / 8, rounded
}

// A template laid out at one font: the client size and each item's rectangle in pixels, in
// template order. Static texts are grown where their text needs more room (see the top).
struct DialogLayout {
    QFont font;
    DialogBaseUnits units;
    QSize client;
    std::vector<QRect> items;
};
DialogLayout LayOutDialog(const DialogTemplate& dialog, const QFont& font);
// The client size a dialog may take on `screen`: its available area less room for the frame.
QSize DialogRoom(const QScreen* screen);
// The template at DialogFont, or at the largest smaller font whose layout fits `room`.
DialogLayout FitDialog(const DialogTemplate& dialog, QSize room);
// FitDialog's layout, kept: a template of the same shape, texts, font and room is laid out once.
const DialogLayout& FittedLayout(const DialogTemplate& dialog, QSize room);
// The size `text` takes when drawn as a static text draws it, wrapped at `width` pixels; wider
// than `width` when a word does not fit.
QSize StaticTextExtent(const QFont& font, const QString& text, int width);

// Builds the dialog's controls into `dialogWidget` (sized to the laid-out client area, fitted to
// the widget's screen); the controls report to `dialog`. Controls carry their id; the focus chain
// follows the template. A static text right above a control labels it (its buddy, and the
// control's accessible name).
void BuildDialogWidgets(const DialogTemplate& dialog, QWidget* dialogWidget, CWnd* owner);
// The control with that id inside a dialog widget, or nullptr.
QWidget* FindControl(QWidget* dialogWidget, int id);
int ControlIdOf(const QWidget* control);  // 0 when the widget is no control
