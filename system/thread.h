// Worker threads and the small run-time class registry.
#pragma once

#include "system/types.h"

class CObject;

// A class that can be found by name and created without knowing its type.
struct CRuntimeClass {
    const char* m_lpszClassName;
    CObject* (*m_pfnCreateObject)();

    CObject* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
    static const CRuntimeClass* FromName(const char* className);
};

// Registers a class at start-up; used by IMPLEMENT_DYNCREATE. No effect on Linux: nothing here
// creates a class by its name.
struct CRuntimeClassRegistration {
    explicit CRuntimeClassRegistration(const CRuntimeClass* runtimeClass);
};

class CObject {
  public:
    virtual ~CObject() = default;
    virtual const CRuntimeClass* GetRuntimeClass() const { return nullptr; }
};

#define DECLARE_DYNCREATE(class_name)             \
  public:                                         \
    static const CRuntimeClass class##class_name; \
    static CObject* CreateObject();               \
    const CRuntimeClass* GetRuntimeClass() const override;

#define IMPLEMENT_DYNCREATE(class_name)                                                           \
    CObject* class_name::CreateObject() {                                                         \
        return new class_name;                                                                    \
    }                                                                                             \
    const CRuntimeClass class_name::class##class_name = {#class_name, &class_name::CreateObject}; \
    const CRuntimeClass* class_name::GetRuntimeClass() const {                                    \
        return &class_name::class##class_name;                                                    \
    }                                                                                             \
    static const CRuntimeClassRegistration register##class_name(&class_name::class##class_name);

// A thread object: InitInstance, then Run when it said TRUE, else ExitInstance; the result is the
// thread's exit code. With m_bAutoDelete the object deletes itself when its thread ends. The thread
// is detached: nothing waits for it, and one still running ends with the process.
class CWinThread : public CObject {
  public:
    CWinThread();
    ~CWinThread() override;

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

// Makes every following CreateThread fail, for tests of what the caller does then.
void SetThreadStartFailsForTesting(bool fails);
