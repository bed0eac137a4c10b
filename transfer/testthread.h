// The transfer worker: fetches the game list or one installer into the temporary directory on a
// thread of its own, posts progress while data arrives and one completion notice at its end.
#pragma once

#include <string>

#include "system/thread.h"
#include "system/types.h"
#include "transfer/transfer_job.h"
#include "transfer/transfer_notices.h"
#include "transfer/transfer_options.h"

class CDownload;
class CInternetSession;
struct AttemptEnd;

class testthread : public CWinThread {
  public:
    // The worker keeps its own copy of the job; it reads nothing shared while it runs.
    testthread(HWND notifyWindow, TransferJob job, TransferOptions options = {});
    ~testthread() override;

    BOOL InitInstance() override;
    // The whole job: one transfer, then WM_TRANSFER_DONE with its outcome.
    int Run() override;
    int ExitInstance() override;

  private:
    // Fetches `job`'s URL into its target, attempt after attempt, posting progress to
    // `progressWindow`; lets no error out. The part file becomes the target only once complete.
    TransferOutcome TransferFile(const TransferJob& job, HWND progressWindow);
    // One request and its answer: how the attempt ended.
    AttemptEnd TryOnce(CInternetSession& session, CDownload& download, const std::string& url);
    // The list's signature after the list, into its own file; its absence fails nothing here.
    void FetchListSignature();

    HWND m_notifyWindow = nullptr;
    TransferJob m_job{};
    TransferOptions m_options;
};
