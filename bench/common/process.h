// What the benchmarks share for running processes and reading figures: children that end with
// the benchmark, clocks, medians, loopback ports and a process's memory figures.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <stdexcept>
#include <string>
#include <vector>

[[noreturn]] inline void Fail(const std::string& what) {
    throw std::runtime_error(what);
}

// Seconds on the monotonic clock.
double Now();
double Median(std::vector<double> values);
// "min / median / max" of a series, each printed with `format` and multiplied by `scale`.
std::string Spread(const std::vector<double>& values, const char* format, double scale = 1);

// Starts `argv` as a child that dies with this process. Its stdout goes to `out` and its stderr
// to `err` when given (descriptors). A server may lead a process group of its own.
pid_t Spawn(const std::vector<std::string>& argv, int out = -1, int err = -1,
            bool ownGroup = false);
// Waits up to `seconds` for `pid` to end; true when it did, with its wait status.
bool Reap(pid_t pid, double seconds, int& status);
// Sends `signal`, waits up to `seconds`, then kills. The wait status.
int EndChild(pid_t pid, int signal, double seconds);

// 127.0.0.1 at `port` (0: any free one), as bind and connect take it.
sockaddr_in Loopback(int port);
// A loopback port nothing listens on at the moment.
int FreePort();
// True when 127.0.0.1:`port` takes a connection.
bool Accepts(int port);

// The CPU seconds (user and system) of process `pid` so far, its ended threads included; -1 when
// it cannot be read. In clock ticks, so to 10 ms.
double ProcessCpu(pid_t pid);

// A kB figure ("VmRSS", "VmHWM") from /proc/<pid>/status; -1 when it cannot be read.
long StatusKb(pid_t pid, const char* field);

// The whole text of a file, empty when it cannot be read.
std::string FileText(const std::string& path);

// A folder of our own under `base`, removed with everything in it.
class CScratchFolder {
  public:
    CScratchFolder(const std::string& base, const char* prefix);
    ~CScratchFolder();
    CScratchFolder(const CScratchFolder&) = delete;
    CScratchFolder& operator=(const CScratchFolder&) = delete;
    const std::string& Path() const { return m_path; }

  private:
    std::string m_path;
};
