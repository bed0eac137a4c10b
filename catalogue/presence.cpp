// Whether a game is already on the system: its pattern in an entry name of a special folder.
#include <string>
#include <string_view>

#include "catalogue/game_list.h"
#include "platform/files.h"
#include "platform/shell.h"

bool CGameList::IsOnSystem(const char* pattern) {
    static constexpr int kFolders[] = {
        CSIDL_STARTMENU,        CSIDL_PROGRAMS,        CSIDL_DESKTOP,
        CSIDL_COMMON_STARTMENU, CSIDL_COMMON_PROGRAMS, CSIDL_COMMON_DESKTOPDIRECTORY,
    };
    for (int folder : kFolders) {
        if (SearchFolder(folder, pattern)) {
            return true;
        }
    }
    return false;
}

bool CGameList::SearchFolder(int folder, const char* pattern) {
    LPITEMIDLIST idList = nullptr;
    if (SHGetSpecialFolderLocation(nullptr, folder, &idList) != S_OK || idList == nullptr) {
        return false;  // a folder this system does not have holds nothing
    }
    char path[MAX_PATH];
    const BOOL resolved = SHGetPathFromIDListA(idList, path);
    ILFree(idList);
    // An empty path would make the wildcard list the root folder.
    if (!resolved || path[0] == '\0') {
        return false;
    }

    const std::string wildcard = std::string(path) + "/*.*";
    const std::string_view needle(pattern);
    CFileFind finder;
    BOOL more = finder.FindFile(wildcard.c_str());
    // FindNextFile makes the next entry current and tells whether another follows, so the last
    // entry is still compared once the answer turns false.
    while (more) {
        more = finder.FindNextFile();
        if (finder.GetFileName().find(needle) != std::string::npos) {
            return true;
        }
    }
    return false;
}
