// The transfer worker: fetches the game list or one installer into the temporary directory on a
// thread of its own, posts progress while data arrives and one completion notice at its end.
#pragma once

#include <cstdint>
#include <string>

#include "system/thread.h"
#include "system/types.h"
#include "transfer/transfer_job.h"
#include "transfer/transfer_notices.h"

class CInternetSession;
struct TransferAttempt;
struct TransferState;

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
    // Fetches `job`'s URL into its target, posting progress to `progressWindow`; lets no error
    // out. A transfer writes its part file and moves it onto the target only when it completed;
    // a failed one leaves no part behind.
    TransferOutcome TransferFile(const TransferJob& job, HWND progressWindow);
    TransferAttempt TryOnce(CInternetSession& session, TransferState& transfer);
    // The list's signature after the list, into its own file; its absence fails nothing here.
    void FetchListSignature();

    HWND m_notifyWindow = nullptr;
    TransferJob m_job{};
};
