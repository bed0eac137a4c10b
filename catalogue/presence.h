// The special folders' entry names as one list load sees them.
#pragma once

#include <array>
#include <cstddef>
#include <string>

// Lists, when constructed, each distinct folder that the six special folder identifiers resolve
// to, once (the user's applications folder stands for two of them). Contains then answers for any
// pattern what CGameList::IsOnSystem would have answered for the folders as they were read.
class CSystemFolders {
  public:
    CSystemFolders();

    // True when an entry name read holds `pattern` as a contiguous run of bytes; the empty pattern
    // is in every name, so it needs one entry in any folder.
    bool Contains(const char* pattern) const;

  private:
    // Every name followed by a NUL. No name and no pattern holds one, so a pattern found here
    // lies inside one name.
    std::string m_names;
    // How often each byte occurs in the names, to lead a search with the rarest of a pattern.
    std::array<std::size_t, 256> m_byteCounts{};
    bool m_hasEntry = false;
};
