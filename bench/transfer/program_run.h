// The real program fetching the body, timed from outside on the display this process points at.
#pragma once

#include <cstdint>
#include <string>

class CServer;

struct ProgramRun {
    double wall = 0;        // the .part's creation to its rename, as inotify saw them
    double cpu = 0;         // the process's CPU seconds over the same span (to 10 ms)
    double peakRssMiB = 0;  // its VmHWM, read before it was ended
    std::string output;     // with a wall of -1: what it wrote
};

// Serves the server's list (`listFile` names the body) to the real program through the proxy
// variables, with TMPDIR at `tmpdir` and HOME and XDG_* in a scratch folder of its own; once the
// body is in under `name`, compares it with `body`, reads the peak memory and ends the program
// with SIGTERM, whose clean-up removes the file. A .part that does not appear within `startLimit`
// seconds, shorter than the transfer's own limit, gives a wall of -1 instead of a failure.
ProgramRun RunProgram(const std::string& program, const std::string& tmpdir, const CServer& server,
                      const std::string& body, const std::string& name, double startLimit = 300);
