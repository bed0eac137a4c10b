// The transfer worker: fetches the game list or one installer into the temporary directory on a
// thread of its own, posts progress while data arrives and one completion notice at its end.
#pragma once

#include <string>

#include "platform/thread.h"
#include "platform/types.h"

class testthread : public CWinThread {
    DECLARE_DYNCREATE(testthread)
  public:
    testthread();
    testthread(HWND notifyWindow, int recordIndex);
    ~testthread() override;

    BOOL InitInstance() override;
    // The whole job: one transfer, then WM_TRANSFER_DONE with its outcome.
    int Run() override;
    int ExitInstance() override;

    // The file name after the last '/', cut before its first '[', '(' or '.'; a path without '/'
    // is the name unchanged.
    static std::string DeriveGameName(const std::string& path);
    // Fetches `url` into `target`, posting progress; lets no error out. A failed transfer leaves
    // no target behind.
    void TransferFile(const char* url, const char* target);

    HWND notifyWindow = nullptr;
    int recordIndex = 0;

  private:
    bool m_completed = false;
};
