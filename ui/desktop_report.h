// What the run tells the desktop: a notification when an installer is ready or the run ended
// while the user works elsewhere, taken back once it is answered; one progress for the whole run
// on the program's taskbar entry; and the system kept awake while the run lasts.
#pragma once

#include <functional>
#include <string>

#include "coordinator/run_state.h"

// "<title> is ready to install" for record `index`, offering `showPrompt`, which only brings the
// prompt forward (with the desktop's activation token, empty when it gave none).
void ReportInstallerReady(int index, const char* title,
                          std::function<void(const std::string&)> showPrompt);
// The prompt of record `index` was answered, or its game started: its notification goes.
void ReportPromptAnswered(int index);
// "All games are downloaded", or how many downloads failed; it takes the place of the last ready
// installer's notice while that is still up.
void ReportRunEnded(int failed);
// The run's bytes of all sizes known so far, and the installers still to come; nothing once the
// run is over.
void ReportTaskbarProgress(const TransferStatus& status);
// The program ends: its notifications are taken back and the system may sleep again.
void ReportProgramEnding();
