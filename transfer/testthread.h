// The transfer worker: fetches the game list or one installer into the temporary directory on a
// thread of its own, posts progress while data arrives and one completion notice at its end.
#pragma once

#include <cstdint>
#include <string>

#include "system/thread.h"
#include "system/types.h"
#include "transfer/transfer_job.h"

class CInternetSession;
class CPartFile;
class CTransferProgress;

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
    // Where the bytes in the part file stand, across the attempts of one transfer.
    struct Resume {
        std::uint64_t onDisk = 0;    // bytes in the part file
        std::uint64_t mostEver = 0;  // the most it held before the current attempt
        std::string validator;       // the version they belong to (ETag, else Last-Modified)
        bool byRange = true;         // false once they are bytes of an encoding
    };
    struct Attempt;

    // Fetches the job's URL into its target, posting progress; lets no error out. A transfer
    // writes its part file and moves it onto the target only when it completed; a failed one
    // leaves no part behind.
    void TransferFile();
    Attempt TryOnce(CInternetSession& session, CPartFile& part, CTransferProgress& progress,
                    Resume& resume);

    HWND m_notifyWindow = nullptr;
    TransferJob m_job{};
    bool m_completed = false;
};
