// A closed stderr (the program's output piped into `head -c 1`, which has ended) must not end the
// program without its clean-up: the real program on Xvfb writes its failure line into a pipe
// nobody reads, runs on, and a later SIGTERM still leaves nothing behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QProcess>
#include <chrono>
#include <string>
#include <thread>

#include "tests/app/desktop_session.h"
#include "tests/support/scratch.h"
#include "tests/support/server_process.h"

namespace {

constexpr std::chrono::seconds kWait(45);

TEST(BrokenPipe, AFailureLineIntoAClosedPipeLeavesTheProgramAndItsCleanUp) {
    ScratchEnv scratch;
    CXvfb xvfb;
    ASSERT_TRUE(xvfb.Start()) << xvfb.Error();
    CServerProcess server;
    const std::string root = scratch.Path("catalogue");
    MakeDirs(root + "/lists");
    MakeDirs(root + "/files");
    WriteFile(root + "/files/slow.bin", std::string(4 * 1024 * 1024, 's'));
    ASSERT_TRUE(server.Start({"--root", root, "--rate", std::to_string(64 * 1024)}))
        << server.Error();
    const std::string files = "http://127.0.0.1:" + std::to_string(server.Port()) + "/files/";
    // The first installer is missing: its failure is the line on stderr. The second keeps the
    // run going.
    WriteFile(root + "/lists/default.csv", "Gone," + files + "gone.bin,1,gone.bin,korvane-gone\n" +
                                               "Slow," + files +
                                               "slow.bin,4096,slow.bin,korvane-slow\n");

    // Close-on-exec, so the program holds only the write end, as its stderr.
    int pipeEnds[2];
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    QProcess program;
    program.setChildProcessModifier([write = pipeEnds[1]] {
        // The desktop's dispositions: SIGPIPE as a terminal leaves it.
        ::signal(SIGPIPE, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        sigset_t delivered;
        sigemptyset(&delivered);
        sigaddset(&delivered, SIGPIPE);
        sigaddset(&delivered, SIGTERM);
        sigprocmask(SIG_UNBLOCK, &delivered, nullptr);
        dup2(write, STDERR_FILENO);
    });
    QProcessEnvironment environment = ProgramEnvironment(xvfb.Display(), server.Port());
    // A sanitizer's report would go to the closed stderr: it goes to a file instead.
    const std::string reports = scratch.Path("sanitizer");
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
        const QString options = environment.value(name);
        environment.insert(name, (options.isEmpty() ? QString() : options + ":") +
                                     QStringLiteral("log_path=%1").arg(reports.c_str()));
    }
    program.setProcessEnvironment(environment);
    program.setStandardInputFile(QProcess::nullDevice());
    program.setStandardOutputFile(QProcess::nullDevice());
    program.start(PLUMWICK_PROGRAM, {});
    ASSERT_TRUE(program.waitForStarted());
    close(pipeEnds[0]);  // nobody reads: a write fails with EPIPE, or ends the program
    close(pipeEnds[1]);

    // The second transfer runs: the first one's failure has been written by then.
    const std::string privateDir = scratch.TempDir();
    ASSERT_TRUE(WaitUntil(
        [&] { return FileExists(privateDir + "slow.bin.part") || program.waitForFinished(0); },
        kWait));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_FALSE(program.waitForFinished(0) || program.state() == QProcess::NotRunning)
        << "the program ended "
        << (program.exitStatus() == QProcess::CrashExit ? "by a signal" : "");

    kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    for (const char* name : {"Plumwick.csv", "slow.bin", "slow.bin.part"}) {
        EXPECT_FALSE(FileExists(privateDir + name)) << name << " was left behind";
    }
}

}  // namespace
