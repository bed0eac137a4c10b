#include "system/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kOriginAttribute = "user.xdg.origin.url";
constexpr const char* kValidatorAttribute = "user.plumwick.validator";

// An extended attribute's text as `get` reads it; empty when there is none.
template <typename Get>
std::string AttributeText(Get get) {
    char value[4096];
    const ssize_t length = get(value, sizeof value);
    return length > 0 ? std::string(value, static_cast<std::size_t>(length)) : std::string();
}

std::string PrivateTempDir() {
    const char* base = std::getenv("TMPDIR");
    if (base == nullptr || *base == '\0') {
        base = "/tmp";
    }
    if (base[0] != '/') {
        return {};  // a relative TMPDIR would move with the working directory
    }
    std::string dir = base;
    while (dir.size() > 1 && dir.back() == '/') {
        dir.pop_back();
    }
    if (dir != "/") {
        dir += '/';
    }
    dir += "Plumwick-" + std::to_string(geteuid());

    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return {};
    }
    struct stat info {};
    if (lstat(dir.c_str(), &info) != 0) {
        return {};
    }
    // Someone else's directory, or one others can write into, could hold planted links.
    if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
        return {};
    }
    return dir + '/';
}

DWORD CopyOut(const std::string& text, char* buffer, DWORD bufferLength) {
    if (text.empty() || buffer == nullptr || text.size() + 1 > bufferLength) {
        return 0;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}

std::string ModulePath() {
    std::string path(256, '\0');
    for (;;) {
        ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
        if (length < 0) {
            return {};
        }
        if (static_cast<std::size_t>(length) < path.size()) {
            path.resize(static_cast<std::size_t>(length));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace

DWORD GetTempPathA(DWORD bufferLength, char* buffer) {
    return CopyOut(PrivateTempDir(), buffer, bufferLength);
}

std::string PrivateDirPath() {
    std::string dir = PrivateTempDir();
    if (dir.size() + kMaxPrivateNameLength > kMaxPrivatePathLength) {
        return {};
    }
    return dir;
}

std::string PrivateFilePath(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.size() > kMaxPrivateNameLength ||
        name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
        return {};
    }
    std::string dir = PrivateDirPath();
    return dir.empty() ? dir : dir.append(name);
}

DWORD GetModuleFileNameA(HMODULE, char* buffer, DWORD size) {
    return CopyOut(ModulePath(), buffer, size);
}

const char* AfxGetAppName() {
    static const std::string name = [] {
        std::string path = ModulePath();
        std::string file = path.substr(path.find_last_of('/') + 1);
        std::size_t dot = file.find_last_of('.');
        return dot == std::string::npos ? file : file.substr(0, dot);
    }();
    return name.c_str();
}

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

void CFile::Remove(const char* path) {
    if (unlink(path) != 0) {
        throw CFileException(std::string("cannot remove ") + path + ": " + std::strerror(errno));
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

void CStdioFile::Close() {
    if (m_file != nullptr) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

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

void SetOriginUrl(const char* path, const char* url) {
    setxattr(path, kOriginAttribute, url, std::strlen(url), 0);
}

std::string GetOriginUrl(const char* path) {
    return AttributeText([path](char* value, std::size_t size) {
        return getxattr(path, kOriginAttribute, value, size);
    });
}

std::string GetOriginUrlOf(int fd) {
    return AttributeText([fd](char* value, std::size_t size) {
        return fgetxattr(fd, kOriginAttribute, value, size);
    });
}

void RemoveOriginUrl(const char* path) {
    lremovexattr(path, kOriginAttribute);
}

void SetResumeValidator(const char* path, const std::string& validator) {
    if (validator.empty()) {
        lremovexattr(path, kValidatorAttribute);
    } else {
        lsetxattr(path, kValidatorAttribute, validator.data(), validator.size(), 0);
    }
}

std::string GetResumeValidator(const char* path) {
    return AttributeText([path](char* value, std::size_t size) {
        return lgetxattr(path, kValidatorAttribute, value, size);
    });
}
