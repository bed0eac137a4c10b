#include "platform/download_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/app.h"
#include "platform/files.h"
#include "platform/shell.h"
#include "platform/win_types.h"
#include "platform/window.h"

namespace {

// The file's name when `path` is a regular file (not a link) directly inside the private
// temporary directory, else empty.
std::string NameInTempDir(const char* path) {
    std::string dir = PrivateDirPath();
    if (path == nullptr || dir.empty()) {
        return {};
    }
    std::string full = path;
    if (full.size() <= dir.size() || full.compare(0, dir.size(), dir) != 0) {
        return {};
    }
    std::string name = full.substr(dir.size());
    if (name.find('/') != std::string::npos || name == "." || name == "..") {
        return {};
    }
    struct stat info {};
    if (lstat(path, &info) != 0 || !S_ISREG(info.st_mode)) {
        return {};
    }
    return name;
}

}  // namespace

BOOL CheckDownloadedProgram(const char* path) {
    std::string name = NameInTempDir(path);
    if (name.empty()) {
        return FALSE;
    }
    std::string origin = GetOriginUrl(path);
    std::string text = "The file \"" + name + "\" was downloaded from " +
                       (origin.empty() ? std::string("the Internet") : origin) +
                       ".\nIts publisher cannot be verified.\n\nDo you want to run this file?";
    CWnd none;
    CWnd* owner = AfxGetMainWnd() != nullptr ? AfxGetMainWnd() : &none;
    return owner->MessageBox(text.c_str(), "Security Warning",
                             MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) == IDYES
               ? TRUE
               : FALSE;
}

BOOL RunDownloadedProgram(const char* path) {
    if (!CheckDownloadedProgram(path)) {
        return FALSE;
    }
    // The question may have been open a while: look again, through a descriptor that does not
    // follow a link, and change the mode of exactly that file.
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return FALSE;
    }
    struct stat info {};
    bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (regular) {
        fchmod(fd, (info.st_mode & 07777) | S_IXUSR);
    }
    close(fd);
    if (!regular || NameInTempDir(path).empty()) {
        return FALSE;
    }
    return StartProgram(path);
}
