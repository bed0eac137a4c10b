// The application object and the program's entry.
#include <cstdlib>

#include "app/downloader_app.h"
#include "system/thread.h"

CDownloaderApp theApp;

int main(int argc, char** argv) {
    int code = AfxWinMain(argc, argv);
    // A transfer may still be running; it ends with the process, and no global it uses may be
    // torn down under it first.
    if (CWinThread::RunningThreads() > 0) {
        std::quick_exit(code);
    }
    return code;
}
