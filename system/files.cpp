#include "system/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

BOOL DeleteFileA(const char* path) {
    return unlink(path) == 0 ? TRUE : FALSE;
}

BOOL MoveFileExA(const char* from, const char* to, DWORD flags) {
    if ((flags & MOVEFILE_REPLACE_EXISTING) == 0) {
        return FALSE;
    }
    return rename(from, to) == 0 ? TRUE : FALSE;
}

CFile::CFile(const char* path, UINT openFlags) {
    int flags = O_CLOEXEC | O_NOFOLLOW;
    flags |= (openFlags & modeWrite) ? O_WRONLY : O_RDONLY;
    if (openFlags & modeCreate) {
        flags |= (openFlags & modeNoTruncate) ? O_CREAT : O_CREAT | O_TRUNC;
    }
    m_fd = open(path, flags, 0600);
    if (m_fd < 0) {
        throw CFileException(std::string("cannot open ") + path + ": " + std::strerror(errno));
    }
    m_buffer = std::make_unique_for_overwrite<unsigned char[]>(kBufferSize);
}

CFile::~CFile() {
    if (m_fd >= 0) {
        close(m_fd);
    }
}

void CFile::Write(const void* data, UINT count) {
    if (m_fd < 0) {
        throw CFileException("write to a closed file");
    }
    if (m_used + count > kBufferSize) {
        Flush();
    }
    if (count >= kBufferSize) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        while (count > 0) {
            ssize_t written = write(m_fd, bytes, count);
            if (written <= 0) {
                throw CFileException(std::string("write failed: ") + std::strerror(errno));
            }
            bytes += written;
            count -= static_cast<UINT>(written);
        }
        return;
    }
    std::memcpy(m_buffer.get() + m_used, data, count);
    m_used += count;
}

void CFile::Flush() {
    const unsigned char* bytes = m_buffer.get();
    UINT left = m_used;
    m_used = 0;
    while (left > 0) {
        ssize_t written = write(m_fd, bytes, left);
        if (written <= 0) {
            // A short write without an error code is a full disk.
            throw CFileException(std::string("write failed: ") +
                                 std::strerror(written < 0 ? errno : ENOSPC));
        }
        bytes += written;
        left -= static_cast<UINT>(written);
    }
}

std::uint64_t CFile::SeekToEnd() {
    if (m_fd < 0) {
        throw CFileException("seek in a closed file");
    }
    Flush();
    off_t end = lseek(m_fd, 0, SEEK_END);
    if (end < 0) {
        throw CFileException(std::string("seek failed: ") + std::strerror(errno));
    }
    return static_cast<std::uint64_t>(end);
}

void CFile::Close() {
    if (m_fd < 0) {
        return;
    }
    try {
        Flush();
    } catch (...) {
        close(m_fd);
        m_fd = -1;
        throw;
    }
    int result = close(m_fd);
    m_fd = -1;
    if (result != 0) {
        throw CFileException(std::string("close failed: ") + std::strerror(errno));
    }
}

BOOL CFile::GetStatus(const char* path, CFileStatus& status) {
    struct stat info {};
    if (lstat(path, &info) != 0 || !S_ISREG(info.st_mode)) {
        return FALSE;
    }
    status.m_size = static_cast<std::uint64_t>(info.st_size);
    return TRUE;
}

CStdioFile::~CStdioFile() {
    Close();
    std::free(m_lineBuffer);
}

BOOL CStdioFile::Open(const char* path, UINT openFlags) {
    Close();
    if (openFlags & CFile::modeWrite) {
        return FALSE;  // only reading is needed
    }
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return FALSE;
    }
    m_file = fdopen(fd, "r");
    if (m_file == nullptr) {
        close(fd);
        return FALSE;
    }
    return TRUE;
}

BOOL CStdioFile::ReadString(std::string& line) {
    if (m_file == nullptr) {
        return FALSE;
    }
    ssize_t length = getline(&m_lineBuffer, &m_lineCapacity, m_file);
    if (length < 0) {
        return FALSE;
    }
    std::size_t size = static_cast<std::size_t>(length);
    if (size > 0 && m_lineBuffer[size - 1] == '\n') {
        --size;
        if (size > 0 && m_lineBuffer[size - 1] == '\r') {
            --size;
        }
    }
    line.assign(m_lineBuffer, size);
    return TRUE;
}

CStdioFile::LineRead CStdioFile::ReadBoundedString(std::string& line, std::size_t limit) {
    line.clear();
    if (m_file == nullptr) {
        return LineRead::End;
    }
    bool tooLong = false;
    bool any = false;
    int c;
    while ((c = getc_unlocked(m_file)) != EOF) {
        any = true;
        if (c == '\n') {
            break;
        }
        // One byte over the limit is kept, for a carriage return that may end the line.
        if (!tooLong && line.size() <= limit) {
            line.push_back(static_cast<char>(c));
        } else if (!tooLong) {
            tooLong = true;
            line.clear();
            line.shrink_to_fit();
        }
    }
    if (!any) {
        return LineRead::End;
    }
    if (!line.empty() && line.back() == '\r' && c == '\n') {
        line.pop_back();
    }
    if (tooLong || line.size() > limit) {
        line.clear();
        return LineRead::TooLong;
    }
    return LineRead::Line;
}

void CStdioFile::Close() {
    if (m_file != nullptr) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}
