// Whether a game is already on the system: its pattern in an entry name of a special folder.
#include "catalogue/presence.h"

#include <string>
#include <string_view>
#include <vector>

#include "catalogue/game_list.h"
#include "system/file_find.h"
#include "system/shell.h"

namespace {

constexpr int kFolders[] = {
    CSIDL_STARTMENU,        CSIDL_PROGRAMS,        CSIDL_DESKTOP,
    CSIDL_COMMON_STARTMENU, CSIDL_COMMON_PROGRAMS, CSIDL_COMMON_DESKTOPDIRECTORY,
};

// The folder's path, or empty when it resolves to none; a folder this system does not have holds
// nothing.
std::string FolderPath(int folder) {
    LPITEMIDLIST idList = nullptr;
    if (SHGetSpecialFolderLocation(nullptr, folder, &idList) != S_OK || idList == nullptr) {
        return {};
    }
    char path[MAX_PATH];
    const BOOL resolved = SHGetPathFromIDListA(idList, path);
    ILFree(idList);
    // An empty path would make the wildcard list the root folder.
    return resolved ? std::string(path) : std::string();
}

// Calls `visit` with each entry name of the folder, "." and ".." included, until it gives true.
template <typename Visit>
bool AnyEntry(const std::string& path, Visit visit) {
    CFileFind finder;
    BOOL more = finder.FindFile((path + "/*.*").c_str());
    // FindNextFile makes the next entry current and tells whether another follows, so the last
    // entry is still visited once the answer turns false.
    while (more) {
        more = finder.FindNextFile();
        if (visit(finder.GetFileName())) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool CGameList::IsOnSystem(const char* pattern) {
    for (int folder : kFolders) {
        if (SearchFolder(folder, pattern)) {
            return true;
        }
    }
    return false;
}

bool CGameList::SearchFolder(int folder, const char* pattern) {
    const std::string path = FolderPath(folder);
    if (path.empty()) {
        return false;
    }
    const std::string_view needle(pattern);
    return AnyEntry(
        path, [&](const std::string& name) { return name.find(needle) != std::string::npos; });
}

CSystemFolders::CSystemFolders() {
    std::vector<std::string> read;
    for (int folder : kFolders) {
        std::string path = FolderPath(folder);
        if (path.empty()) {
            continue;
        }
        bool again = false;
        for (const std::string& earlier : read) {
            again = again || earlier == path;
        }
        if (again) {
            continue;  // the same names as before: reading them twice would change no answer
        }
        AnyEntry(path, [this](const std::string& name) {
            m_names += name;
            m_names += '\0';
            m_hasEntry = true;
            return false;
        });
        read.push_back(std::move(path));
    }
}

bool CSystemFolders::Contains(const char* pattern) const {
    const std::string_view needle(pattern);
    if (needle.empty()) {
        return m_hasEntry;
    }
    return std::string_view(m_names).find(needle) != std::string_view::npos;
}
