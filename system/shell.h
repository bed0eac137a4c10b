// Special folders and starting programs.
#pragma once

#include "system/types.h"

constexpr int CSIDL_DESKTOP = 0x0000;
constexpr int CSIDL_PROGRAMS = 0x0002;
constexpr int CSIDL_STARTMENU = 0x000B;
constexpr int CSIDL_COMMON_STARTMENU = 0x0016;
constexpr int CSIDL_COMMON_PROGRAMS = 0x0017;
constexpr int CSIDL_COMMON_DESKTOPDIRECTORY = 0x0019;

// A resolved special folder; the caller releases it with ILFree.
struct ITEMIDLIST;
using LPITEMIDLIST = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;

// The user's folders follow the XDG variables: applications under $XDG_DATA_HOME, the desktop from
// user-dirs.dirs; the all-users menus are "applications" under the first and second directories of
// $XDG_DATA_DIRS. There is no all-users desktop: that one fails with E_FAIL.
HRESULT SHGetSpecialFolderLocation(HWND owner, int folder, LPITEMIDLIST* idList);
// Fills `path` (MAX_PATH characters); FALSE when the path does not fit.
BOOL SHGetPathFromIDListA(LPCITEMIDLIST idList, char* path);
void ILFree(LPITEMIDLIST idList);

// Starts the program file open on `fd` by executing that descriptor, never a name, with no
// arguments and no shell, detached (it is no child of this process) and without waiting for it;
// `name` is only its argv[0]. It inherits the environment, the standard streams and `fd` itself
// (a "#!" script is read through it) only, with every signal at its default. TRUE once its exec
// succeeded.
BOOL StartProgramFile(int fd, const char* name);
