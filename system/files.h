// Files: the private temporary directory, the program's own path and name, and file access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "system/exception.h"
#include "system/types.h"

// The user's private temporary directory, "${TMPDIR:-/tmp}/Plumwick-<uid>/", created with mode
// 0700 when missing. Gives the length written (without the NUL), or 0 when no safe path can be
// given: an unusable TMPDIR, a symlink, a non-directory, a foreign owner or group/other access, or
// a buffer too small for the whole path (the path is never cut).
DWORD GetTempPathA(DWORD bufferLength, char* buffer);

// The longest name the program keeps in the private directory: a 99-character installer name with
// a ".part" suffix.
constexpr std::size_t kMaxPrivateNameLength = 99 + 5;
// The longest path the program builds, as the kernel counts it (PATH_MAX without the NUL).
constexpr std::size_t kMaxPrivatePathLength = 4095;

// Every path into the private directory is built here, under one limit: a directory too deep for
// the longest name fails for every name, so a long TMPDIR works for every caller or for none.
// The directory with its trailing '/', or empty when it is unusable or too deep.
std::string PrivateDirPath();
// The directory followed by `name`, or empty when the directory is unusable or too deep, or the
// name is not a plain file name of at most kMaxPrivateNameLength characters.
std::string PrivateFilePath(std::string_view name);

// The running program's full path (the module argument is ignored: there is only the program).
// Gives its length, or 0 when it cannot be read or does not fit.
DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size);

// The program file's name without folder and extension (from the last dot on); fixed at first use.
const char* AfxGetAppName();

BOOL DeleteFileA(const char* path);

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
// Renames `from` to `to` in one step, replacing whatever `to` names (a link is replaced, never
// followed). Only the replacing move is known: without MOVEFILE_REPLACE_EXISTING it fails.
BOOL MoveFileExA(const char* from, const char* to, DWORD flags);

class CFileException : public CException {
  public:
    using CException::CException;
};

struct CFileStatus {
    std::uint64_t m_size = 0;
};

// A file written in binary. Opening refuses to follow a symlink. Writes are buffered; any failure,
// a short write or a failing flush at Close included, throws CFileException.
class CFile {
  public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,  // an existing file keeps its bytes
        typeText = 0x4000,
        typeBinary = 0x8000,
    };

    CFile() = default;
    CFile(const char* path, UINT openFlags);  // throws CFileException
    ~CFile();                                 // closes without reporting
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    void Write(const void* data, UINT count);
    // Moves to the end, pending writes included, and gives the length there.
    std::uint64_t SeekToEnd();
    void Close();

    static void Remove(const char* path);  // throws CFileException
    // FALSE unless `path` names a regular file (a link is not followed and counts as none).
    static BOOL GetStatus(const char* path, CFileStatus& status);

  private:
    void Flush();

    static constexpr UINT kBufferSize = 64 * 1024;
    int m_fd = -1;
    UINT m_used = 0;
    std::unique_ptr<unsigned char[]> m_buffer;
};

// A text file read line by line. A line ends at a line feed, which is not part of it, and so is a
// carriage return right before it. Bytes are kept as they are, NULs included.
class CStdioFile {
  public:
    CStdioFile() = default;
    ~CStdioFile();
    CStdioFile(const CStdioFile&) = delete;
    CStdioFile& operator=(const CStdioFile&) = delete;

    BOOL Open(const char* path, UINT openFlags);
    BOOL ReadString(std::string& line);  // FALSE at the end of the file
    void Close();

  private:
    std::FILE* m_file = nullptr;
    char* m_lineBuffer = nullptr;
    std::size_t m_lineCapacity = 0;
};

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

// The freedesktop mark of where a downloaded file came from; a filesystem without extended
// attributes is ignored.
void SetOriginUrl(const char* path, const char* url);
std::string GetOriginUrl(const char* path);  // empty when there is none
std::string GetOriginUrlOf(int fd);          // the same, of an open file
void RemoveOriginUrl(const char* path);

// What a partly downloaded file was cut from (its ETag or Last-Modified), kept beside the origin
// so a later attempt can ask for the rest of the same version. An empty one removes it. Links are
// never followed; a filesystem without extended attributes keeps none.
void SetResumeValidator(const char* path, const std::string& validator);
std::string GetResumeValidator(const char* path);  // empty when there is none
