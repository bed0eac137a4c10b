/*
 * Prepares the body that is served, checks the copies that come back, and tells what filesystem a
 * folder is on. WriteBody and SameContent both work in 1 MiB blocks, so large bodies need little
 * memory. FileSystemOf reads the kernel's mount table and leaves the tmpfs question to IsTmpfs,
 * which asks statfs directly.
 */
#include "bench/transfer/files.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "bench/common/process.h"

// A path that statfs cannot examine counts as not tmpfs.
bool IsTmpfs(const std::string& path) {
    struct statfs info {};
    return statfs(path.c_str(), &info) == 0 && info.f_type == TMPFS_MAGIC;
}

std::string FileSystemOf(const std::string& path) {
    std::error_code error;
    // Mount points are listed as resolved paths, so links are followed first. If that fails the
    // string is empty and only the root mount matches.
    const std::string real = std::filesystem::canonical(path, error).string();
    std::ifstream mounts("/proc/self/mountinfo");
    std::string best;
    std::string type = "unknown";
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        fields >> id >> parent >> device >> root >> point;
        std::string field;
        // A varying number of optional fields ends at a lone "-", and the type comes right after
        // it.
        while (fields >> field && field != "-") {
        }
        std::string fsType;
        fields >> fsType;
        // The slash check keeps a mount on /tmp from claiming /tmpfiles; the root needs its own
        // case because its name already ends in the slash. Among the matches the longest point
        // wins, so /home beats / for /home/a.
        const bool holds = real == point || point == "/" ||
                           (real.compare(0, point.size(), point) == 0 && real[point.size()] == '/');
        // Later mounts on the same point hide earlier ones.
        if (holds && point.size() >= best.size()) {
            best = point;
            type = fsType;
        }
    }
    return type + (IsTmpfs(path) ? "" : ", not tmpfs");
}

void WriteBody(const std::string& path, std::int64_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        Fail("cannot write " + path);
    }
    std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
    // A fixed seed gives the same bytes for the same size. It must not be zero, since shifts and
    // xors would then yield zeros for ever.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (std::int64_t done = 0; done < size;) {
        for (std::uint64_t& word : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        // The last block is cut to fit: 1.5 MiB is written as 1048576 and then 524288 bytes.
        const std::size_t bytes = static_cast<std::size_t>(
            std::min<std::int64_t>(size - done, static_cast<std::int64_t>(block.size() * 8)));
        if (write(fd, block.data(), bytes) != static_cast<ssize_t>(bytes)) {
            close(fd);
            Fail("cannot write " + path);
        }
        done += static_cast<std::int64_t>(bytes);
    }
    close(fd);
}

bool SameContent(const std::string& a, const std::string& b) {
    std::ifstream first(a, std::ios::binary);
    std::ifstream second(b, std::ios::binary);
    if (!first || !second) {
        return false;
    }
    std::vector<char> x(1 << 20), y(1 << 20);
    for (;;) {
        first.read(x.data(), static_cast<std::streamsize>(x.size()));
        second.read(y.data(), static_cast<std::streamsize>(y.size()));
        // Files of different length differ in their counts at the latest when the shorter one runs
        // out. Two counts of zero mean both ended together.
        if (first.gcount() != second.gcount() ||
            std::memcmp(x.data(), y.data(), static_cast<std::size_t>(first.gcount())) != 0) {
            return false;
        }
        if (first.gcount() == 0) {
            return true;
        }
    }
}
