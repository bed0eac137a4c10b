#include "system/checked_program.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <cerrno>
#include <string_view>
#include <utility>

#include "system/private_dir.h"
#include "system/sha256.h"
#include "system/shell.h"
#include "system/xattr.h"

namespace {

CCheckedProgram::Identity IdentityOf(const struct stat& info) {
    CCheckedProgram::Identity identity;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    identity.size = info.st_size;
    identity.modifiedSec = info.st_mtim.tv_sec;
    identity.modifiedNsec = info.st_mtim.tv_nsec;
    identity.changedSec = info.st_ctim.tv_sec;
    identity.changedNsec = info.st_ctim.tv_nsec;
    return identity;
}

// A name shown as it is: UTF-8 that survives the way into text and back, with no control
// character to break the lines it is shown in.
bool ShowsAsItIs(const std::string& name) {
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F) {
            return false;
        }
    }
    const QByteArray bytes(name.data(), static_cast<qsizetype>(name.size()));
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

// The file's name when `path` is the private temporary directory followed by a plain name that
// shows as it is, else empty.
std::string NameInTempDir(const char* path, const PrivateDirName& privateDir) {
    const std::string dir = PrivateDirPath(privateDir);
    if (path == nullptr || dir.empty()) {
        return {};
    }
    const std::string_view full = path;
    if (full.size() <= dir.size() || full.substr(0, dir.size()) != dir) {
        return {};
    }
    std::string name(full.substr(dir.size()));
    if (name.find('/') != std::string::npos || name == "." || name == ".." || !ShowsAsItIs(name)) {
        return {};
    }
    return name;
}

// The regular file at `path`, opened without following a link and without waiting on a FIFO;
// -1 for anything else, and `why` tells whether there was no file at all.
int OpenRegular(const char* path, struct stat* info, ProgramRefusal* why) {
    const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *why =
            errno == ENOENT || errno == ENOTDIR ? ProgramRefusal::Gone : ProgramRefusal::NotRegular;
        return -1;
    }
    if (fstat(fd, info) != 0 || !S_ISREG(info->st_mode)) {
        close(fd);
        *why = ProgramRefusal::NotRegular;
        return -1;
    }
    return fd;
}

void Tell(ProgramRefusal* why, ProgramRefusal refusal) {
    if (why != nullptr) {
        *why = refusal;
    }
}

}  // namespace

std::unique_ptr<CCheckedProgram> CCheckedProgram::Open(const char* path,
                                                       const PrivateDirName& privateDir,
                                                       ProgramRefusal* why) {
    Tell(why, ProgramRefusal::None);
    std::string name = NameInTempDir(path, privateDir);
    if (name.empty()) {
        Tell(why, ProgramRefusal::NotRegular);
        return nullptr;
    }
    struct stat info {};
    ProgramRefusal refusal = ProgramRefusal::None;
    const int fd = OpenRegular(path, &info, &refusal);
    if (fd < 0) {
        Tell(why, refusal);
        return nullptr;
    }
    return std::unique_ptr<CCheckedProgram>(
        new CCheckedProgram(path, std::move(name), fd, IdentityOf(info), privateDir));
}

CCheckedProgram::CCheckedProgram(std::string path, std::string name, int fd, const Identity& asked,
                                 const PrivateDirName& privateDir)
    : m_path(std::move(path)),
      m_name(std::move(name)),
      m_fd(fd),
      m_asked(asked),
      m_privateDir(privateDir) {}

CCheckedProgram::~CCheckedProgram() {
    close(m_fd);
}

std::string CCheckedProgram::Origin() const {
    return GetOriginUrlOf(m_fd);
}

std::string CCheckedProgram::Sha256() const {
    return Sha256OfDescriptor(m_fd);
}

BOOL CCheckedProgram::Start(ProgramRefusal* why) {
    Tell(why, ProgramRefusal::None);
    // The question may have been open a while. The name must still lead to the file asked about
    // (not renamed over, removed or turned into a link), and that file must be as it was then
    // (not written to, grown or cut).
    struct stat now {};
    ProgramRefusal refusal = ProgramRefusal::None;
    const int byName = NameInTempDir(m_path.c_str(), m_privateDir).empty()
                           ? -1
                           : OpenRegular(m_path.c_str(), &now, &refusal);
    if (byName < 0) {
        // Something else under the name: another file than the one asked about.
        Tell(why, refusal == ProgramRefusal::Gone ? refusal : ProgramRefusal::Changed);
        return FALSE;
    }
    close(byName);
    if (!(IdentityOf(now) == m_asked)) {
        Tell(why, ProgramRefusal::Changed);
        return FALSE;
    }
    if (((now.st_mode & S_IXUSR) == 0 && fchmod(m_fd, (now.st_mode & 07777) | S_IXUSR) != 0) ||
        !StartProgramFile(m_fd, m_path.c_str())) {
        Tell(why, ProgramRefusal::NotStarted);
        return FALSE;
    }
    return TRUE;
}
