// The transfer worker: fetches the game list or one installer into the temporary directory on a
// thread of its own, posts progress while data arrives and one completion notice at its end.
#pragma once

#include "platform/thread.h"
#include "platform/types.h"
#include "transfer/transfer_job.h"

class testthread : public CWinThread {
    DECLARE_DYNCREATE(testthread)
  public:
    testthread();
    // The worker keeps its own copy of the job; it reads nothing shared while it runs.
    testthread(HWND notifyWindow, TransferJob job);
    ~testthread() override;

    BOOL InitInstance() override;
    // The whole job: one transfer, then WM_TRANSFER_DONE with its outcome.
    int Run() override;
    int ExitInstance() override;

  private:
    // Fetches the job's URL into its target, posting progress; lets no error out. A failed
    // transfer leaves no target behind.
    void TransferFile();

    HWND m_notifyWindow = nullptr;
    TransferJob m_job{};
    bool m_completed = false;
};
