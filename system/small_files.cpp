#include "system/small_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Uses errno, so call it straight after the failing call.
std::string Reason(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// Every folder of `path` up to its last '/', made when missing.
std::string MakeParents(const std::string& path) {
    // The search starts at 1 to pass over the root: "/a/b/c" makes "/a" and "/a/b", but not
    // "/a/b/c".
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            return Reason("cannot create", folder);
        }
    }
    return {};
}

}  // namespace

SmallFileRead ReadSmallFile(const char* path, std::size_t limit, std::string& bytes) {
    bytes.clear();
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        // A folder on the way that is a file: nothing stands at the path either.
        return errno == ENOENT || errno == ENOTDIR ? SmallFileRead::Missing : SmallFileRead::Failed;
    }
    struct stat info {};
    SmallFileRead result = SmallFileRead::Read;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        result = SmallFileRead::Failed;
    } else {
        // Read to the end rather than trusting the size: the limit holds whatever it says.
        char chunk[16384];
        for (;;) {
            const ssize_t got = read(fd, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                result = SmallFileRead::Failed;
                break;
            }
            if (got == 0) {
                break;
            }
            if (bytes.size() + static_cast<std::size_t>(got) > limit) {
                result = SmallFileRead::TooLarge;
                break;
            }
            bytes.append(chunk, static_cast<std::size_t>(got));
        }
    }
    close(fd);
    if (result != SmallFileRead::Read) {
        bytes.clear();
    }
    return result;
}

std::string UserStateHome() {
    const char* state = std::getenv("XDG_STATE_HOME");
    // A relative path is ignored, as it would depend on the working folder.
    if (state != nullptr && state[0] == '/') {
        return state;
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.local/state";
    }
    return {};
}

std::string ReplaceFileContents(const std::string& path, const std::string& bytes) {
    if (std::string error = MakeParents(path); !error.empty()) {
        return error;
    }
    const std::string temporary = path + ".new";
    const int fd =
        open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return Reason("cannot write", temporary);
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            std::string error = Reason("cannot write", temporary);
            close(fd);
            unlink(temporary.c_str());
            return error;
        }
        done += static_cast<std::size_t>(wrote);
    }
    // On disk before the name moves, and the name's move on disk before this returns: a crash
    // leaves the old contents or the new ones, never an empty file under the name.
    const bool synced = fsync(fd) == 0;
    if (close(fd) != 0 || !synced || rename(temporary.c_str(), path.c_str()) != 0) {
        std::string error = Reason("cannot write", path);
        unlink(temporary.c_str());
        return error;
    }
    const std::string folder = path.substr(0, path.find_last_of('/') + 1);
    const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0 || fsync(folderFd) != 0) {
        std::string error = Reason("cannot write", folder);
        if (folderFd >= 0) {
            close(folderFd);
        }
        return error;
    }
    close(folderFd);
    return {};
}
