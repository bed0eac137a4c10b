// What the run tells the desktop: a notification when an installer is ready or the run ended
// while the user works elsewhere, and the progress on the program's taskbar entry.
#pragma once

#include <functional>

#include "coordinator/run_state.h"

// "<title> is ready to install", offering `showPrompt`, which only brings the prompt forward.
void ReportInstallerReady(const char* title, std::function<void()> showPrompt);
// "All games are downloaded", or how many downloads failed.
void ReportRunEnded(int failed);
// The current transfer's progress and the installers still to come; nothing once none arrives.
void ReportTaskbarProgress(const TransferStatus& status);
