// Worker threads.
#pragma once

#include "system/types.h"

// A thread object: InitInstance, then Run when it said TRUE, else ExitInstance; the result is the
// thread's exit code. With m_bAutoDelete the object deletes itself when its thread ends. The thread
// is detached: nothing waits for it, and one still running ends with the process.
class CWinThread {
  public:
    CWinThread();
    virtual ~CWinThread();
    CWinThread(const CWinThread&) = delete;
    CWinThread& operator=(const CWinThread&) = delete;

    // Starts the thread at once and returns once it is up. FALSE when it could not be started;
    // the object is then the caller's to delete.
    BOOL CreateThread(DWORD createFlags = 0, UINT stackSize = 0, void* security = nullptr);

    virtual BOOL InitInstance() { return FALSE; }
    virtual int Run() { return ExitInstance(); }
    virtual int ExitInstance() { return 0; }

    // Threads started here that have not yet finished (their objects may be gone already).
    static int RunningThreads();

    BOOL m_bAutoDelete = TRUE;
};
