/*
 * Describes three dialogs and an icon as constant tables and registers them as one resource set
 * while the program's static objects are set up. Registration hands over a pointer to tables that
 * point to one another, so they all live at file scope for the whole run. The definitions stand in
 * dependency order: icon rows, pointers to them, the icon table, the set, then the registration.
 */
#include "tests/windowing/small_templates.h"

#include <string>
#include <vector>

#include "windowing/dialog_template.h"
#include "windowing/resources.h"
#include "windowing/win_types.h"

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// Leaves out WS_VISIBLE; of the three dialogs only kMain adds it.
constexpr DWORD kFrame = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;

const DialogItem kMainItems[] = {
    {ControlClass::ListBox, kSmallList, "", 7, 7, 150, 40,
     kChild | LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP},
    {ControlClass::Progress, kSmallBar, "", 7, 50, 150, 10, kChild | WS_BORDER},
    {ControlClass::Button, IDOK, "OK", 7, 64, 50, 14, kChild | WS_TABSTOP | BS_PUSHBUTTON},
};
const DialogTemplate kMain = {
    kSmallMain,
    "Main",
    0,
    0,
    164,
    84,
    kFrame | WS_VISIBLE | WS_MINIMIZEBOX,
    0,
    "MS Sans Serif",
    8,
    kMainItems,
    sizeof kMainItems / sizeof kMainItems[0],
};

// OK is the default button here, unlike in the other two dialogs, whose buttons are all plain.
const DialogItem kBoxItems[] = {
    {ControlClass::Static, IDC_STATIC, "A box", 7, 7, 80, 8, kChild | SS_LEFT},
    {ControlClass::Button, IDOK, "OK", 50, 20, 50, 14, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON},
};
const DialogTemplate kBox = {
    kSmallBox, "Box",     0,
    0,         110,       40,
    kFrame,    0,         "MS Sans Serif",
    8,         kBoxItems, sizeof kBoxItems / sizeof kBoxItems[0],
};

const DialogItem kPromptItems[] = {
    {ControlClass::Button, IDOK, "Yes", 7, 7, 40, 14, kChild | WS_TABSTOP | BS_PUSHBUTTON},
    {ControlClass::Button, IDCANCEL, "No", 50, 7, 40, 14, kChild | WS_TABSTOP | BS_PUSHBUTTON},
};
const DialogTemplate kPrompt = {
    kSmallPrompt,
    "Prompt",
    0,
    0,
    97,
    28,
    kFrame | DS_CENTER,
    0,
    "MS Sans Serif",
    8,
    kPromptItems,
    sizeof kPromptItems / sizeof kPromptItems[0],
};

// A square of one colour as XPM rows.
std::vector<const char*> Square(int size, std::vector<std::string>& rows) {
    // The header gives width, height, colours and characters per pixel: size 16 makes "16 16 1 1",
    // a colour line and 16 rows of 16 x, 18 strings in all.
    rows = {std::to_string(size) + " " + std::to_string(size) + " 1 1", "x c #3060C0"};
    rows.resize(2 + static_cast<std::size_t>(size),
                std::string(static_cast<std::size_t>(size), 'x'));
    // Pointers are taken only once rows has its final size, as growing it could move the strings.
    // The caller must keep rows alive and unchanged as long as the result is used.
    std::vector<const char*> lines;
    for (const std::string& row : rows) {
        lines.push_back(row.c_str());
    }
    return lines;
}

// Must stay above the images: objects in one file are initialised in order, and Square fills these
// strings.
std::vector<std::string> g_rows32;
std::vector<std::string> g_rows16;
const std::vector<const char*> g_image32 = Square(32, g_rows32);
const std::vector<const char*> g_image16 = Square(16, g_rows16);

const IconResource kIcons[] = {{kSmallIcon, g_image32.data(), g_image16.data()}};
const DialogTemplate* const kDialogs[] = {&kMain, &kBox, &kPrompt};
// The counts 3 and 1 are written by hand and must follow any change to the two tables.
const ResourceSet kSet = {kDialogs, 3, nullptr, 0, kIcons, 1};
const bool kRegistered = RegisterResourceSet(&kSet);

}  // namespace

bool SmallTemplatesRegistered() {
    return kRegistered;
}
