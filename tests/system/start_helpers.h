// What the tests of starting programs share: scripts that leave a mark, and waiting for it.
#pragma once

#include <unistd.h>

#include <QElapsedTimer>
#include <filesystem>
#include <string>

#include "tests/support/scratch.h"

inline bool WaitForFile(const std::string& path, int timeoutMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!FileExists(path) || ReadFile(path).empty()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        usleep(20 * 1000);
    }
    usleep(50 * 1000);  // let the script finish its line
    return true;
}

inline void WriteScript(const std::string& path, const std::string& body) {
    WriteFile(path, "#!/bin/sh\n" + body);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}
