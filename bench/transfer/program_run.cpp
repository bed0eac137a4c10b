/*
 * Starts the real program against the benchmark's server and times it by what happens in its
 * download folder: the clock runs from the creation of the .part file to its rename. The
 * environment and the folder watch must be ready before the program starts, and the file
 * comparison and memory reading must come before it is ended.
 */
#include "bench/transfer/program_run.h"

#include <cstdlib>

#include "bench/common/process.h"
#include "bench/common/program.h"
#include "bench/transfer/files.h"
#include "bench/transfer/servers.h"
#include "tests/support/scratch.h"

namespace {

constexpr double kTransferLimit = 300;  // seconds for the .part to appear and to be renamed

// The other clients fetch directly and must not see the program's proxies.
struct ProxiesForThisRun {
    explicit ProxiesForThisRun(int port) { ProxyTo(port); }
    ~ProxiesForThisRun() {
        for (const char* name :
             {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "no_proxy"}) {
            unsetenv(name);
        }
    }
};

}  // namespace

ProgramRun RunProgram(const std::string& program, const std::string& tmpdir, const CServer& server,
                      const std::string& body, const std::string& name, double startLimit) {
    ScratchEnv env;
    setenv("TMPDIR", tmpdir.c_str(), 1);
    ProxiesForThisRun proxies(server.Port());
    const std::string folder = MakePrivateFolder(tmpdir);
    // Set up before the program starts, so the .part's creation cannot slip by unseen.
    CFolderWatch watch(folder);
    CProgram run(program, env.Path("program.log"));

    const double created = watch.Created(name + ".part", startLimit);
    // With a startLimit of 20 and a program still running, a missing .part gives a wall of -1.
    // With the default of 300, or a program that has exited, it falls through to the failure
    // below.
    if (created < 0 && startLimit < kTransferLimit && run.Running()) {
        run.End();
        // It never began: most likely it does not trust the server.
        return ProgramRun{-1, 0, 0, run.Output()};
    }
    const double cpuAtStart = created >= 0 ? ProcessCpu(run.Pid()) : 0;
    const double renamed = created >= 0 ? watch.MovedIn(name, kTransferLimit) : -1;
    const double cpuAtEnd = ProcessCpu(run.Pid());
    if (renamed < 0 || !run.Running()) {
        run.End();
        Fail("the program did not bring the body in; its output:\n" + run.Output());
    }
    ProgramRun result;
    result.wall = renamed - created;
    result.cpu = cpuAtEnd - cpuAtStart;
    result.peakRssMiB = static_cast<double>(run.PeakRssKb()) / 1024.0;
    // Compared while the program still runs, because its clean-up on ending removes the file.
    if (!SameContent(body, folder + name)) {
        Fail("the program's file differs from the body");
    }
    const int status = run.End();
    if (status != 0) {
        Fail("the program left with wait status " + std::to_string(status) + "; its output:\n" +
             run.Output());
    }
    return result;
}
