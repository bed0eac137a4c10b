/*
 * Lists a folder through opendir and readdir, staying one entry ahead of the caller so that each
 * result can tell whether another entry follows.
 */
#include "system/file_find.h"

#include <dirent.h>

#include <cstring>

CFileFind::~CFileFind() {
    Close();
}

BOOL CFileFind::FindFile(const char* pattern) {
    Close();
    std::string folder = pattern;
    for (const char* wildcard : {"/*.*", "/*"}) {
        std::size_t length = std::strlen(wildcard);
        if (folder.size() >= length &&
            folder.compare(folder.size() - length, length, wildcard) == 0) {
            folder.resize(folder.size() - length);
            break;
        }
    }
    if (folder.empty()) {
        folder = "/";
    }
    m_dir = opendir(folder.c_str());
    if (m_dir == nullptr) {
        return FALSE;
    }
    return ReadAhead();
}

// For a last entry "a" this returns FALSE with "a" current, so a caller must still use the name
// after FALSE.
BOOL CFileFind::FindNextFile() {
    if (!m_hasNext) {
        return FALSE;
    }
    m_current = m_next;
    return ReadAhead();
}

BOOL CFileFind::ReadAhead() {
    m_hasNext = false;
    if (m_dir == nullptr) {
        return FALSE;
    }
    if (dirent* entry = readdir(static_cast<DIR*>(m_dir))) {
        m_next = entry->d_name;
        m_hasNext = true;
    }
    return m_hasNext ? TRUE : FALSE;
}

void CFileFind::Close() {
    if (m_dir != nullptr) {
        closedir(static_cast<DIR*>(m_dir));
        m_dir = nullptr;
    }
    m_hasNext = false;
}
