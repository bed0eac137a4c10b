// Listing a folder.
#pragma once

#include <string>

#include "system/types.h"

// Lists one folder, every entry including "." and "..", without entering sub-folders.
class CFileFind {
  public:
    CFileFind() = default;
    ~CFileFind();
    CFileFind(const CFileFind&) = delete;
    CFileFind& operator=(const CFileFind&) = delete;

    // `pattern` is a folder followed by "/*.*" (or "/*"); TRUE when the folder has a first entry.
    BOOL FindFile(const char* pattern);
    // Makes the next entry current; TRUE when a further one follows.
    BOOL FindNextFile();
    std::string GetFileName() const { return m_current; }
    void Close();

  private:
    BOOL ReadAhead();

    void* m_dir = nullptr;  // a DIR*
    std::string m_current;
    std::string m_next;
    bool m_hasNext = false;
};
