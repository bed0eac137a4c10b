/*
 * Runs each CWinThread object on a detached std::thread and counts the running ones in a
 * process-wide atomic.
 */
#include "system/thread.h"

#include <atomic>
#include <latch>
#include <system_error>
#include <thread>

namespace {

std::atomic<int> g_runningThreads{0};

}  // namespace

CWinThread::CWinThread() = default;
CWinThread::~CWinThread() = default;

BOOL CWinThread::CreateThread(DWORD, UINT, void*) {
    std::latch started(1);
    // Counted before the start, so a thread that ends quickly cannot take the count below zero;
    // the catch undoes it.
    g_runningThreads.fetch_add(1);
    try {
        std::thread([this, &started] {
            started.count_down();
            int exitCode = InitInstance() ? Run() : ExitInstance();
            (void)exitCode;  // nobody reads it
            if (m_bAutoDelete) {
                delete this;
            }
            // Touches only the global, as the object may be deleted by now.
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
