/*
 * Runs CWinThread objects on detached threads, counts those still running, and keeps a list of
 * registered classes to search by name.
 */
#include "system/thread.h"

#include <atomic>
#include <cstring>
#include <latch>
#include <system_error>
#include <thread>
#include <vector>

namespace {

std::atomic<int> g_runningThreads{0};
std::atomic<bool> g_startFails{false};

std::vector<const CRuntimeClass*>& Classes() {
    // Built on first use, so registrations from other files' static initialisers find it ready.
    static std::vector<const CRuntimeClass*> classes;
    return classes;
}

}  // namespace

const CRuntimeClass* CRuntimeClass::FromName(const char* className) {
    for (const CRuntimeClass* runtimeClass : Classes()) {
        if (std::strcmp(runtimeClass->m_lpszClassName, className) == 0) {
            return runtimeClass;
        }
    }
    return nullptr;
}

CRuntimeClassRegistration::CRuntimeClassRegistration(const CRuntimeClass* runtimeClass) {
    Classes().push_back(runtimeClass);
}

CWinThread::CWinThread() = default;
CWinThread::~CWinThread() = default;

BOOL CWinThread::CreateThread(DWORD, UINT, void*) {
    if (g_startFails.load()) {
        return FALSE;
    }
    std::latch started(1);
    // Counted before the start, so the thread's own decrement cannot come first.
    g_runningThreads.fetch_add(1);
    try {
        std::thread([this, &started] {
            // Releases CreateThread before InitInstance runs. The object may delete itself soon
            // after, so CreateThread must not touch its members once the wait ends.
            started.count_down();
            int exitCode = InitInstance() ? Run() : ExitInstance();
            (void)exitCode;  // nobody reads it
            if (m_bAutoDelete) {
                delete this;
            }
            // Uses a global, since `this` may already be deleted.
            g_runningThreads.fetch_sub(1);
        }).detach();
    } catch (const std::system_error&) {
        g_runningThreads.fetch_sub(1);
        return FALSE;
    }
    started.wait();
    return TRUE;
}

int CWinThread::RunningThreads() {
    return g_runningThreads.load();
}

void SetThreadStartFailsForTesting(bool fails) {
    g_startFails.store(fails);
}
