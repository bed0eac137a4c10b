#include "system/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace {

// Every byte of both spans, in as few calls as the kernel takes them.
void WriteFully(int fd, const void* first, std::size_t firstCount, const void* second,
                std::size_t secondCount) {
    // iovec has no const form; writev only reads from these spans.
    iovec spans[2] = {{const_cast<void*>(first), firstCount},
                      {const_cast<void*>(second), secondCount}};
    iovec* next = spans;
    int left = 2;
    for (;;) {
        // Empty spans are dropped before the call. A flush with nothing buffered ends here;
        // otherwise writev would return 0 and be taken for a full disk.
        while (left > 0 && next->iov_len == 0) {
            ++next;
            --left;
        }
        if (left == 0) {
            return;
        }
        const ssize_t written = writev(fd, next, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            // A short write without an error code is a full disk.
            throw CFileException(std::string("write failed: ") +
                                 std::strerror(written < 0 ? errno : ENOSPC));
        }
        auto done = static_cast<std::size_t>(written);
        // With spans of 100 and 5000 bytes and 1100 written, the first is finished and the second
        // moves on by 1000, leaving 4000.
        while (left > 0 && done >= next->iov_len) {
            done -= next->iov_len;
            ++next;
            --left;
        }
        if (left > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + done;
            next->iov_len -= done;
        }
    }
}

}  // namespace

BOOL DeleteFileA(const char* path) {
    return unlink(path) == 0 ? TRUE : FALSE;
}

bool RenameReplacing(const char* from, const char* to) {
    return rename(from, to) == 0;
}

CFile::CFile(const char* path, UINT openFlags) {
    // O_NOFOLLOW guards only the last part of the path; links among its folders are still
    // followed.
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
        GiveBackReserve();
        close(m_fd);
    }
}

void CFile::Write(const void* data, UINT count) {
    if (m_fd < 0) {
        throw CFileException("write to a closed file");
    }
    // With 260000 bytes held, 4096 more pass the limit of 262144 and go out directly, while 3000
    // more cause a flush and are then copied. A piece larger than the whole buffer always takes
    // the direct way, so the copy below fits.
    if (m_used + count > kBufferSize) {
        if (count >= kDirectSize) {
            // Too large to be worth copying: out behind what is buffered, in the same call.
            const UINT buffered = m_used;
            m_used = 0;
            WriteFully(m_fd, m_buffer.get(), buffered, data, count);
            return;
        }
        Flush();
    }
    const auto now = std::chrono::steady_clock::now();
    // The clock starts with the first byte into an empty buffer, so the age tested below is that
    // of the oldest byte held.
    if (m_used == 0) {
        m_gatheringSince = now;
    }
    std::memcpy(m_buffer.get() + m_used, data, count);
    m_used += count;
    // A slow transfer must not keep its bytes out of the file for long: a kill would lose them,
    // and the next run would ask for them again.
    if (now - m_gatheringSince >= kLongestGathering) {
        Flush();
    }
}

void CFile::Flush() {
    const UINT buffered = m_used;
    // Emptied before the write, so that a Close after a failed write does not send the same bytes
    // a second time.
    m_used = 0;
    WriteFully(m_fd, m_buffer.get(), buffered, nullptr, 0);
}

bool CFile::Reserve(std::uint64_t bytes) {
    // fallocate rejects a length of zero, and a value beyond off_t would turn negative in the
    // cast.
    if (m_fd < 0 || bytes == 0 ||
        bytes > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        return false;
    }
    // Even a refused reservation may have placed part of it.
    m_reserved = true;
    return fallocate(m_fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes)) == 0;
}

void CFile::GiveBackReserve() noexcept {
    struct stat info {};
    if (m_reserved && fstat(m_fd, &info) == 0) {
        // Cutting a file to its own length frees what was set aside past its end; should that
        // fail, the room stays set aside only until the file is closed.
        const int cut = ftruncate(m_fd, info.st_size);
        static_cast<void>(cut);
    }
    m_reserved = false;
}

// Opening with modeNoTruncate leaves the position at 0, so a caller that wants to append must come
// here before its first Write, or it overwrites the bytes that were kept.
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
        // The descriptor is released even when the flush fails, and m_fd is reset so that the
        // destructor does not close a number that may by then belong to another file.
        GiveBackReserve();
        close(m_fd);
        m_fd = -1;
        throw;
    }
    // After the flush, so the last bytes can still use the reserved room, and before close,
    // because it needs the descriptor.
    GiveBackReserve();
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
    // Until fdopen succeeds the descriptor is still ours to close; afterwards fclose closes it
    // with the stream.
    if (m_file == nullptr) {
        close(fd);
        return FALSE;
    }
    return TRUE;
}

CStdioFile::LineRead CStdioFile::ReadLine(std::string& line, std::size_t limit) {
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
