// Files: removing and renaming, a file written in binary, a text file read line by line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "system/exception.h"
#include "system/types.h"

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
    // The same, but a line of more than `limit` bytes is passed over without being held: TooLong,
    // and `line` empty.
    enum class LineRead { Line, TooLong, End };
    LineRead ReadBoundedString(std::string& line, std::size_t limit);
    void Close();

  private:
    std::FILE* m_file = nullptr;
    char* m_lineBuffer = nullptr;
    std::size_t m_lineCapacity = 0;
};
