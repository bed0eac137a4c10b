#include "platform/download_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <string>
#include <string_view>

#include "platform/app.h"
#include "platform/files.h"
#include "platform/shell.h"
#include "platform/win_types.h"
#include "platform/window.h"

namespace {

// What the file was when the question was asked.
struct Identity {
    dev_t device;
    ino_t inode;
    off_t size;
    timespec modified;

    explicit Identity(const struct stat& info)
        : device(info.st_dev), inode(info.st_ino), size(info.st_size), modified(info.st_mtim) {}
    bool operator==(const Identity& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

class Descriptor {
  public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_fd; }

  private:
    int m_fd;
};

// A name the question shows as it is: UTF-8 that survives the way into text and back, with no
// control character to break the question's lines.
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
std::string NameInTempDir(const char* path) {
    const std::string dir = PrivateDirPath();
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
// -1 for anything else.
int OpenRegular(const char* path, struct stat* info) {
    const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    if (fstat(fd, info) != 0 || !S_ISREG(info->st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

bool UserAgrees(const std::string& name, const std::string& origin) {
    const std::string text =
        "The file \"" + name + "\" was downloaded from " +
        (origin.empty() ? std::string("the Internet") : origin) +
        ".\nIts publisher cannot be verified.\n\nDo you want to run this file?";
    CWnd none;
    CWnd* owner = AfxGetMainWnd() != nullptr ? AfxGetMainWnd() : &none;
    return owner->MessageBox(text.c_str(), "Security Warning",
                             MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) == IDYES;
}

}  // namespace

BOOL RunDownloadedProgram(const char* path) {
    const std::string name = NameInTempDir(path);
    if (name.empty()) {
        return FALSE;
    }
    struct stat info {};
    const Descriptor file(OpenRegular(path, &info));
    if (file.Get() < 0) {
        return FALSE;
    }
    const Identity asked(info);
    // The mark of the file asked about, read from its descriptor.
    if (!UserAgrees(name, GetOriginUrlOf(file.Get()))) {
        return FALSE;
    }

    // The question may have been open a while. The name must still lead to the file asked about
    // (not renamed over, removed or turned into a link), and that file must be as it was then
    // (not written to, grown or cut).
    struct stat now {};
    const Descriptor byName(NameInTempDir(path).empty() ? -1 : OpenRegular(path, &now));
    if (byName.Get() < 0 || !(Identity(now) == asked)) {
        return FALSE;
    }
    if ((now.st_mode & S_IXUSR) == 0 && fchmod(file.Get(), (now.st_mode & 07777) | S_IXUSR) != 0) {
        return FALSE;
    }
    return StartProgram(path);
}
