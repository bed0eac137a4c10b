// Whether a game is already on the system: its pattern in an entry name of a special folder.
#include "catalogue/presence.h"

#include <cstring>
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
            for (unsigned char byte : name) {
                ++m_byteCounts[byte];
            }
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
    // Entry names often share a long start ("Installed Program ...") with the patterns looked
    // for, so a search led by the pattern's first byte stops at every name and compares it that
    // far. Led by the pattern's byte that is rarest in the names, it stops only where that byte
    // is, and often nowhere.
    std::size_t lead = 0;
    for (std::size_t i = 1; i < needle.size(); ++i) {
        if (m_byteCounts[static_cast<unsigned char>(needle[i])] <
            m_byteCounts[static_cast<unsigned char>(needle[lead])]) {
            lead = i;
        }
    }
    const char* const names = m_names.data();
    const std::size_t size = m_names.size();
    if (needle.size() > size) {
        return false;
    }
    // A match starting at `start` has its lead byte at start + lead; starts run 0 .. last.
    const std::size_t last = size - needle.size();
    for (std::size_t from = lead; from <= last + lead;) {
        const void* hit = std::memchr(names + from, needle[lead], last + lead + 1 - from);
        if (hit == nullptr) {
            return false;
        }
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - names);
        if (std::memcmp(names + at - lead, needle.data(), needle.size()) == 0) {
            return true;
        }
        from = at + 1;
    }
    return false;
}
