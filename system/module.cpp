/*
 * Reads the running program's path from Linux's /proc/self/exe link and derives the Win32-style
 * path call and the program's name from it.
 */
#include "system/module.h"

#include <unistd.h>

#include <cstring>
#include <string>

std::string ThisProgramPath() {
    std::string path(256, '\0');
    for (;;) {
        ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
        if (length < 0) {
            return {};
        }
        // readlink cuts a long path without saying so, so a length equal to the buffer's may be
        // incomplete; the buffer then doubles, 256 to 512, and the link is read again.
        if (static_cast<std::size_t>(length) < path.size()) {
            path.resize(static_cast<std::size_t>(length));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

DWORD GetModuleFileNameA(HMODULE, char* buffer, DWORD size) {
    const std::string path = ThisProgramPath();
    // The 1 is for the terminating null: a path of 20 characters needs a size of 21.
    if (path.empty() || buffer == nullptr || path.size() + 1 > size) {
        return 0;
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
}

const char* AfxGetAppName() {
    static const std::string name = [] {
        std::string path = ThisProgramPath();
        // Without a slash npos + 1 wraps to 0, so the whole string is kept, even an empty one.
        std::string file = path.substr(path.find_last_of('/') + 1);
        std::size_t dot = file.find_last_of('.');
        return dot == std::string::npos ? file : file.substr(0, dot);
    }();
    return name.c_str();
}
