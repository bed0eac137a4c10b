#include "system/sync.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "system/private_dir.h"

namespace {

thread_local DWORD t_lastError = ERROR_SUCCESS;

// The lock lives in the folder it protects, so two copies can never share that folder, whatever
// their runtime folders.
std::string LockFolder() {
    PrivateDirCheck check = CheckPrivateDir();
    return check.fault == PrivateDirFault::None ? check.path : std::string();
}

}  // namespace

HANDLE CreateMutexA(void*, BOOL, const char* name) {
    std::string folder = LockFolder();
    if (folder.empty() || name == nullptr || *name == '\0') {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    std::string path = folder + name + ".lock";
    // Close-on-exec, so a started installer does not inherit the lock.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        DWORD error = errno == EWOULDBLOCK ? ERROR_ALREADY_EXISTS : ERROR_ACCESS_DENIED;
        close(fd);
        SetLastError(error);
        return error == ERROR_ALREADY_EXISTS
                   ? reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2))
                   : nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    // The descriptor stays open on purpose: the lock ends with the process, however it ends.
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd) + 1);
}

DWORD GetLastError() {
    return t_lastError;
}
void SetLastError(DWORD error) {
    t_lastError = error;
}

void Sleep(DWORD milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
