/*
 * Holds two client bodies that run in a child process and the parent's code that starts, times and
 * reaps a child. One client drives the program's own worker thread from a Qt event loop and prints
 * its memory and time on one line; the other does a download with bare socket calls, as a floor to
 * compare with. The parent keeps the child's pid in g_client while it runs, drains its output
 * before waiting for it, and reads the server's CPU time on both sides of the run.
 */
#include "bench/transfer/clients.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "bench/common/process.h"
#include "bench/transfer/servers.h"
#include "catalogue/game_list.h"
#include "system/inet.h"
#include "system/messages.h"
#include "system/thread.h"
#include "tests/support/notice_receiver.h"
#include "transfer/testthread.h"
#include "transfer/transfer_job.h"
#include "transfer/transfer_notices.h"

std::atomic<pid_t> g_client{0};

namespace {

double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

}  // namespace

int FetchMain(int argc, char** argv, const std::string& url, const std::string& name,
              std::int64_t size) {
    QCoreApplication app(argc, argv);
    QEventLoop loop;
    // Starts as a failure, so a loop that ends without a done notice still makes the process exit
    // with 1.
    TransferOutcome outcome = TransferOutcome::Failed(FailureCause::NoFolder);
    NoticeReceiver window([&](UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_TRANSFER_DONE) {
            outcome = DecodeTransferDone(wParam, lParam).outcome;
            loop.quit();
        }
        return LRESULT{0};
    });

    GameRecord& record = g_gameList[0];
    std::snprintf(record.url, sizeof record.url, "%s", url.c_str());
    std::snprintf(record.installerFile, sizeof record.installerFile, "%s", name.c_str());
    // Whole kilobytes, rounded down: 1536 bytes are recorded as 1.
    record.sizeKb = static_cast<std::int32_t>(size / 1024);
    const TransferJob job = InstallerTransferJob(record);
    if (job.target.empty()) {
        std::fprintf(stderr, "transfer_bench: no private directory under TMPDIR\n");
        return 1;
    }

    // Read once Qt and the receiver exist but before the worker does, so the growth up to the peak
    // belongs to the transfer.
    const long rssBefore = StatusKb(getpid(), "VmRSS");
    const double start = Now();
    auto* worker = new testthread(window.GetSafeHwnd(), job);
    worker->CreateThread(0, 0, nullptr);
    loop.exec();
    // The done notice ends the loop, not the thread: the clock runs on until no worker is left,
    // and the short sleep keeps the polling's own share small.
    while (CWinThread::RunningThreads() > 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    const double transferWall = Now() - start;
    // The high-water mark of this process, so the whole transfer is in it.
    std::printf("%ld %ld %.6f\n", rssBefore, StatusKb(getpid(), "VmHWM"), transferWall);
    return outcome.IsCompleted() ? 0 : 1;
}

int ReceiveMain(int port, const std::string& path, const std::string& target) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::perror("receive: connect");
        return 1;
    }
    // With "Connection: close" the end of the stream marks the end of the body, which the loop
    // below relies on, as no Content-Length is read.
    const std::string request =
        "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
        std::perror("receive: send");
        return 1;
    }
    const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
        std::perror("receive: open");
        return 1;
    }
    std::vector<char> buffer(1 << 20);
    // The header first: the status line must say 200; what follows its end is body.
    std::string head;
    std::size_t bodyStart = std::string::npos;
    // The blank line may be split between two reads, so the search covers all that has arrived,
    // not just the newest piece.
    while (bodyStart == std::string::npos) {
        const ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
        if (got <= 0) {
            std::fprintf(stderr, "receive: the answer ended in its header\n");
            return 1;
        }
        head.append(buffer.data(), static_cast<std::size_t>(got));
        bodyStart = head.find("\r\n\r\n");
    }
    if (head.compare(0, 12, "HTTP/1.1 200") != 0) {
        std::fprintf(stderr, "receive: %s\n", head.substr(0, head.find('\r')).c_str());
        return 1;
    }
    // write may take fewer bytes than offered, so this goes on from where it stopped; a size of 0
    // succeeds without a call.
    auto writeAll = [&](const char* data, std::size_t size) {
        for (std::size_t done = 0; done < size;) {
            const ssize_t wrote = write(out, data + done, size - done);
            if (wrote <= 0) {
                return false;
            }
            done += static_cast<std::size_t>(wrote);
        }
        return true;
    };
    // The first reads may carry body bytes too: with 1000 bytes in head and the blank line at 200,
    // the body starts at 204 and 796 bytes are written here.
    if (!writeAll(head.data() + bodyStart + 4, head.size() - bodyStart - 4)) {
        return 1;
    }
    // MSG_WAITALL: each write takes a full buffer (the last one what is left before the end).
    for (;;) {
        // If 2.5 MiB are left, this returns 1 MiB twice and then 0.5 MiB, and the short count ends
        // the loop. If exactly 2 MiB are left, a third call returns 0, which writes nothing and
        // ends it too.
        const ssize_t got = recv(fd, buffer.data(), buffer.size(), MSG_WAITALL);
        if (got < 0) {
            std::perror("receive: recv");
            return 1;
        }
        if (got > 0 && !writeAll(buffer.data(), static_cast<std::size_t>(got))) {
            std::perror("receive: write");
            return 1;
        }
        if (static_cast<std::size_t>(got) < buffer.size()) {
            break;
        }
    }
    close(fd);
    return close(out) == 0 ? 0 : 1;
}

Run RunClient(const std::vector<std::string>& argv, const CServer& server, std::string& output,
              int stdoutFd) {
    int out[2] = {-1, -1};
    if (stdoutFd < 0 && pipe2(out, O_CLOEXEC) != 0) {
        Fail("no pipe");
    }
    const double serverBefore = server.Cpu();
    const double start = Now();
    const pid_t child = Spawn(argv, stdoutFd >= 0 ? stdoutFd : out[1]);
    g_client = child;
    output.clear();
    if (stdoutFd < 0) {
        // The parent must drop its copy of the write end, or the read below would never see the
        // end of the output.
        close(out[1]);
        char buffer[256];
        // Drained before the wait: a child blocked on a full pipe would never exit.
        for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;) {
            output.append(buffer, static_cast<std::size_t>(got));
        }
        close(out[0]);
    }
    int status = 0;
    rusage usage{};
    // wait4 rather than waitpid, for the resource usage of this one child.
    if (wait4(child, &status, 0, &usage) != child) {
        Fail("lost a client process");
    }
    // Cleared once the child is reaped, since its pid may then be given to another process.
    g_client = 0;
    Run run;
    // The clock is read before the server's CPU time, so the walk through /proc is not counted in
    // the run.
    run.wall = Now() - start;
    run.serverCpu = server.Cpu() - serverBefore;
    run.cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // This is the raw wait status, not the exit code: an exit with 1 shows as 256.
        Fail(argv[0] + " failed (wait status " + std::to_string(status) + ")");
    }
    return run;
}
