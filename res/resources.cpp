// The dialog templates, the string table and the icon. Sizes and positions in dialog units.
#include "windowing/resources.h"
#include "res/icon128.xpm.h"
#include "res/resource.h"
#include "system/translate.h"
#include "windowing/dialog_template.h"
#include "windowing/win_types.h"

namespace {

// Every control in the three templates starts from these two styles.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// The four numbers after each text are x, y, width and height. IDC_STATIC is shared by several
// items, so it cannot single one out.
const DialogItem kAboutItems[] = {
    {ControlClass::Static, IDC_STATIC, "", 11, 17, 20, 20, kChild | SS_ICON, IDR_MAINFRAME},
    {ControlClass::Static, IDC_STATIC,
     QT_TRANSLATE_NOOP("Plumwick", "Korvane Games Download Utility Version 1.0"), 40, 10, 119, 8,
     kChild | SS_LEFT | SS_NOPREFIX},
    {ControlClass::Static, IDC_STATIC,
     QT_TRANSLATE_NOOP("Plumwick", "Copyright (C) 2026 Korvane Games"), 40, 25, 119, 8,
     kChild | SS_LEFT},
    {ControlClass::Button, IDOK, QT_TRANSLATE_NOOP("Plumwick", "OK"), 178, 7, 50, 14,
     kChild | WS_TABSTOP | BS_DEFPUSHBUTTON},
};

// The OK button ends at 178 + 50 = 228, which leaves a margin of 7 in the width of 235.
const DialogTemplate kAboutBox = {
    IDD_ABOUTBOX,
    QT_TRANSLATE_NOOP("Plumwick", "About Plumwick"),
    0,
    0,
    235,
    55,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    0,
    "MS Sans Serif",
    8,
    kAboutItems,
    sizeof kAboutItems / sizeof kAboutItems[0],
};

const DialogItem kDownloaderItems[] = {
    {ControlClass::ListBox, IDC_GAME_LIST, "", 7, 36, 306, 65,
     kChild | LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP},
    {ControlClass::Progress, IDC_PROGRESS, "", 7, 106, 306, 14, kChild | WS_BORDER, 0,
     "Download progress"},
    {ControlClass::Button, IDC_EXIT_NOW, QT_TRANSLATE_NOOP("Plumwick", "Exit Now"), 7, 125, 55, 17,
     kChild | WS_TABSTOP | BS_PUSHBUTTON},
    {ControlClass::Static, IDC_STATIC,
     QT_TRANSLATE_NOOP("Plumwick",
                       "You are now downloading all Korvane games that you do not currently "
                       "have.  You will be prompted to install each game after it is downloaded."),
     7, 13, 300, 19, kChild | SS_LEFT},
    // Empty but while an installer arrives: count, bytes, speed and time left.
    {ControlClass::Static, IDC_STATUS_LINE, "", 68, 130, 245, 8, kChild | SS_LEFT | SS_NOPREFIX},
};

// Of the three templates only this one has WS_VISIBLE, a minimize box and WS_EX_APPWINDOW, the
// style that gives a window its own taskbar entry.
const DialogTemplate kDownloaderDialog = {
    IDD_DOWNLOADER_DIALOG,
    QT_TRANSLATE_NOOP("Plumwick", "Korvane Games Download Utility"),
    0,
    0,
    320,
    151,
    WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME | DS_SETFONT,
    WS_EX_APPWINDOW,
    "MS Sans Serif",
    8,
    kDownloaderItems,
    sizeof kDownloaderItems / sizeof kDownloaderItems[0],
};

const DialogItem kInstallPromptItems[] = {
    {ControlClass::Button, IDC_INSTALL_NOW, QT_TRANSLATE_NOOP("Plumwick", "Install now!"), 7, 25,
     96, 15, kChild | WS_TABSTOP | BS_PUSHBUTTON},
    {ControlClass::Button, IDC_SKIP_INSTALL, QT_TRANSLATE_NOOP("Plumwick", "Skip Install"), 147, 25,
     53, 15, kChild | WS_TABSTOP | BS_PUSHBUTTON},
    {ControlClass::ListBox, IDC_GAME_LIST, "", 7, 7, 193, 16,
     kChild | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | LBS_NOSEL | WS_VSCROLL | WS_BORDER},
    {ControlClass::Static, IDC_STATIC, QT_TRANSLATE_NOOP("Plumwick", "or"), 121, 30, 8, 10,
     kChild | SS_LEFT},
};

const DialogTemplate kInstallPrompt = {
    IDD_INSTALL_PROMPT,
    QT_TRANSLATE_NOOP("Plumwick", "Plumwick message: Installer Ready"),
    0,
    0,
    207,
    46,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFONT,
    0,
    "MS Sans Serif",
    8,
    kInstallPromptItems,
    sizeof kInstallPromptItems / sizeof kInstallPromptItems[0],
};

// A template reaches g_programResources only through this table, so a new dialog needs an entry
// here as well.
const DialogTemplate* const kDialogs[] = {&kAboutBox, &kDownloaderDialog, &kInstallPrompt};

// QT_TRANSLATE_NOOP only marks a literal for the translation tools and leaves the source text in
// the table. A later lookup must use the same context, "Plumwick", to find the translation.
const StringResource kStrings[] = {
    {IDS_ABOUTBOX, QT_TRANSLATE_NOOP("Plumwick", "&About Tolvix...")},
};

// Exported at build time from icon128.svg, the master of the 32 x 32 image's design.
const char* const kIcon128Large[] = {
    ":/icons/plumwick-48.png",
    ":/icons/plumwick-64.png",
    ":/icons/plumwick-128.png",
    ":/icons/plumwick-256.png",
};

const IconResource kIcons[] = {
    {IDR_MAINFRAME, kIcon128Image32, kIcon128Image16, kIcon128Large,
     sizeof kIcon128Large / sizeof kIcon128Large[0]},
};

}  // namespace

// This stands outside the unnamed namespace, and the extern declaration in res/resource.h gives
// the const object external linkage, so other files can link to it. The counts come from sizeof
// and follow the tables as they grow.
const ResourceSet g_programResources = {
    kDialogs, sizeof kDialogs / sizeof kDialogs[0], kStrings, sizeof kStrings / sizeof kStrings[0],
    kIcons,   sizeof kIcons / sizeof kIcons[0],
};
