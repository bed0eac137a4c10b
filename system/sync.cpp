#include "system/sync.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

namespace {

thread_local DWORD t_lastError = ERROR_SUCCESS;

// What a lock handle stands for: this process's hold on a lock file, or another process's.
struct LockHold {
    int fd;  // open while this process holds the lock; -1 while another process does
};

// The handles point into this; they are never closed, so their holds live as long as the process.
std::mutex g_holdsMutex;
std::deque<LockHold> g_holds;

HANDLE KeepHold(int fd) {
    const std::lock_guard<std::mutex> guard(g_holdsMutex);
    return &g_holds.emplace_back(LockHold{fd});
}

}  // namespace

HANDLE CreateMutexA(void*, BOOL, const char* name) {
    if (name == nullptr || *name == '\0') {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // Close-on-exec, so a started installer does not inherit the lock.
    int fd = open(name, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        close(fd);
        SetLastError(held ? ERROR_ALREADY_EXISTS : ERROR_ACCESS_DENIED);
        return held ? KeepHold(-1) : nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    // The descriptor stays open on purpose: the lock ends with the process, however it ends.
    return KeepHold(fd);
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
