// Resource and control ids of the program's dialogs, icon and strings.
#pragma once

#include "windowing/resources.h"

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_DOWNLOADER_DIALOG 102
#define IDR_MAINFRAME 128
#define IDD_INSTALL_PROMPT 131
#define IDC_GAME_LIST 1002
#define IDC_PROGRESS 1003
#define IDC_INSTALL_NOW 1009
#define IDC_SKIP_INSTALL 1010
#define IDC_EXIT_NOW 1011
#define IDC_STATUS_LINE 1012

// The program's resources. Every file that uses these ids links them in, and they are known
// to LoadIconA, LoadStringA and the dialogs before main runs.
extern const ResourceSet g_programResources;
inline const bool g_programResourcesRegistered = RegisterResourceSet(&g_programResources);
