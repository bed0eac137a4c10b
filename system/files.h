// Files: removing and renaming, a file written in binary, a text file read line by line.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "system/exception.h"
#include "system/types.h"

BOOL DeleteFileA(const char* path);

// Renames `from` to `to` in one step, replacing whatever `to` names (a link is replaced, never
// followed).
bool RenameReplacing(const char* from, const char* to);

class CFileException : public CException {
  public:
    using CException::CException;
};

struct CFileStatus {
    std::uint64_t m_size = 0;
};

// A file written in binary. Opening refuses to follow a symlink. Writes are buffered, for a
// quarter of a second at most, and one too large for the buffer goes out as it is; any failure, a
// short write or a failing flush at Close included, throws CFileException.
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
    // Sets room aside for a file of `bytes` without changing its length, so the filesystem places
    // it at once rather than page by page; what is still unwritten at closing is given back. False
    // where the filesystem cannot or has no room: the writes then tell.
    bool Reserve(std::uint64_t bytes);
    // Moves to the end, pending writes included, and gives the length there.
    std::uint64_t SeekToEnd();
    void Close();

    // FALSE unless `path` names a regular file (a link is not followed and counts as none).
    static BOOL GetStatus(const char* path, CFileStatus& status);

    // Writes out what is buffered.
    void Flush();

  private:
    void GiveBackReserve() noexcept;

    // Writes gather to this much before they go out: fewer, larger writes cost the page cache
    // less than a write for each small piece the network hands over.
    static constexpr UINT kBufferSize = 256 * 1024;
    static constexpr auto kLongestGathering = std::chrono::milliseconds(250);
    // A piece this large that does not fit goes out behind what is buffered, not copied first.
    static constexpr UINT kDirectSize = 4 * 1024;
    int m_fd = -1;
    UINT m_used = 0;
    bool m_reserved = false;
    std::chrono::steady_clock::time_point m_gatheringSince;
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
    // The next line into `line`; one of more than `limit` bytes is passed over without being
    // held: TooLong, and `line` empty.
    enum class LineRead { Line, TooLong, End };
    LineRead ReadLine(std::string& line, std::size_t limit);
    void Close();

  private:
    std::FILE* m_file = nullptr;
};
