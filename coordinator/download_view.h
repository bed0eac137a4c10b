// What the download run needs from a screen. The main window implements it; tests record it.
#pragma once

#include "coordinator/run_state.h"

class IDownloadView {
  public:
    virtual ~IDownloadView() = default;

    // Every display text recomputed; exactly the non-Empty records listed, line i showing record
    // i; no line selected.
    virtual void RefreshList() = 0;
    // Selects a line; not a click.
    virtual void SelectLine(int index) = 0;
    // Range 0 to 100; a position outside shows at the nearest end.
    virtual void SetProgress(int position) = 0;
    // Hidden for good.
    virtual void HideProgress() = 0;
    // A modal Yes/No question owned by the window; notices go on being handled meanwhile.
    virtual bool AskYesNo(const char* text, const char* caption) = 0;
    // The list loaded nothing, for this reason (never None); the instruction lines say so.
    virtual void ShowListProblem(ListProblem problem) = 0;
    // A new modeless install prompt for the record; returns at once.
    virtual void OpenInstallPrompt(int index) = 0;
    // The installer arriving, or none (ordinal 0); often while bytes arrive.
    virtual void ShowTransferStatus(const TransferStatus&) {}
    // The last installer of a run that had some is done; `failed` of them failed.
    virtual void RunEnded(int /*failed*/) {}
};
