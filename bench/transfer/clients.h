// The clients the transfer benchmark times, each a process of its own: the worker as the program
// runs it, a plain receive-and-write client, and the timed run of any client.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class CServer;

// The worker's side: one transfer of `url` into $TMPDIR's private folder as `name`. Prints the
// resident size before the transfer, the peak (kB) and the transfer's seconds.
int FetchMain(int argc, char** argv, const std::string& url, const std::string& name,
              std::int64_t size);

// The machine's floor for receiving: a plain HTTP/1.1 GET of `path` from 127.0.0.1:`port` over a
// socket, each 1 MiB received written to `target` at once. No parser beyond the status line and
// the end of the header.
int ReceiveMain(int port, const std::string& path, const std::string& target);

struct Run {
    double wall = 0;          // fork to reaping, or the program's .part creation to its rename
    double cpu = 0;           // the child's own user and system time
    double serverCpu = 0;     // the server's, over the same run
    double transferWall = 0;  // the worker's own report: from its start to its end
    double peakRssMiB = 0;
    double startRssMiB = 0;
    std::string note;  // the program's output, when it did not run to its end
};

// Runs `argv` to its end with its stdout in `output`, or in the file `stdoutFd` when given; fails
// on a non-zero exit.
Run RunClient(const std::vector<std::string>& argv, const CServer& server, std::string& output,
              int stdoutFd = -1);

// Set while a client runs, for the stop signal's handler to end it.
extern std::atomic<pid_t> g_client;
