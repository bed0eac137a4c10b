#include "system/shell.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <string>

struct ITEMIDLIST {
    std::string path;
};

namespace {

QString ResolveFolder(int folder) {
    switch (folder) {
        case CSIDL_STARTMENU:
        case CSIDL_PROGRAMS:
            return QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
        case CSIDL_DESKTOP:
            return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        case CSIDL_COMMON_STARTMENU:
        case CSIDL_COMMON_PROGRAMS: {
            // The first entry is the user's own $XDG_DATA_HOME; the shared ones follow it.
            QStringList dirs =
                QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
            qsizetype wanted = folder == CSIDL_COMMON_STARTMENU ? 1 : 2;
            return dirs.size() > wanted ? dirs.at(wanted) + QStringLiteral("/applications")
                                        : QString();
        }
        default:
            return {};
    }
}

}  // namespace

HRESULT SHGetSpecialFolderLocation(HWND, int folder, LPITEMIDLIST* idList) {
    if (idList == nullptr) {
        return E_FAIL;
    }
    *idList = nullptr;
    QString path = ResolveFolder(folder);
    if (path.isEmpty()) {
        return E_FAIL;
    }
    *idList = new ITEMIDLIST{path.toStdString()};
    return S_OK;
}

BOOL SHGetPathFromIDListA(LPCITEMIDLIST idList, char* path) {
    if (idList == nullptr || path == nullptr || idList->path.size() + 1 > MAX_PATH) {
        return FALSE;
    }
    std::memcpy(path, idList->path.c_str(), idList->path.size() + 1);
    return TRUE;
}

void ILFree(LPITEMIDLIST idList) {
    delete idList;
}

namespace {

// The started program gets nothing of ours but the standard streams: no descriptor (a lock, a
// transfer's socket), no blocked or ignored signal. Runs in the child of a threaded process, so it
// calls only what is safe there.
void PrepareProgramProcess(unsigned highestDescriptor) {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int number = 1; number < NSIG; ++number) {
        sigaction(number, &standard, nullptr);  // fails harmlessly for the ones it may not change
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Closed at the exec, not now: the report pipe must stay usable until then.
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        for (unsigned fd = 3; fd <= highestDescriptor; ++fd) {
            fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
        }
    }
}

[[noreturn]] void ReportErrorAndEnd(int report) {
    const int error = errno;
    (void)!write(report, &error, sizeof error);
    _exit(127);
}

ssize_t RetryRead(int fd, void* buffer, std::size_t size) {
    ssize_t got;
    do {
        got = read(fd, buffer, size);
    } while (got < 0 && errno == EINTR);
    return got;
}

}  // namespace

BOOL StartProgramFile(int fd, const char* name) {
    if (fd < 0 || name == nullptr || *name == '\0') {
        return FALSE;
    }
    // Everything the children use is made before the first fork. The name goes to the program
    // as the bytes it is, never through a text conversion, with no shell and no arguments.
    char* const argv[] = {const_cast<char*>(name), nullptr};
    char** const envp = environ;
    struct rlimit files {};
    const unsigned highestDescriptor =
        getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
            ? static_cast<unsigned>(files.rlim_cur < 65536 ? files.rlim_cur : 65536)
            : 65536;

    // The program's own errno comes back through this pipe if its exec fails; the pipe closes
    // without a word once the exec succeeded.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        return FALSE;
    }
    const pid_t middle = fork();
    if (middle < 0) {
        close(report[0]);
        close(report[1]);
        return FALSE;
    }
    if (middle == 0) {
        // Started detached, as a program of its own: the middle process ends at once, so the
        // program is no child of ours and leaves no zombie behind.
        close(report[0]);
        setsid();
        const pid_t program = fork();
        if (program == 0) {
            PrepareProgramProcess(highestDescriptor);
            // A script's interpreter opens it again through /dev/fd, so this one stays open.
            fcntl(fd, F_SETFD, 0);
            execveat(fd, "", argv, envp, AT_EMPTY_PATH);
            ReportErrorAndEnd(report[1]);
        }
        if (program < 0) {
            ReportErrorAndEnd(report[1]);
        }
        _exit(0);
    }
    close(report[1]);
    int status = 0;
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    const ssize_t got = RetryRead(report[0], &error, sizeof error);
    close(report[0]);
    return got == 0 ? TRUE : FALSE;
}
