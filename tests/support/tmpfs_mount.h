// A small tmpfs mounted for one test, where this machine lets the test mount one (as root, or in
// a user namespace that may); unmounted on every way out of the test.
#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

#include "tests/support/scratch.h"

class TmpfsMount {
  public:
    TmpfsMount(const std::string& dir, std::size_t bytes) : m_dir(dir) {
        MakeDirs(dir);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
            m_mounted = true;
        } else {
            m_error = std::strerror(errno);
        }
    }
    ~TmpfsMount() {
        if (m_mounted) {
            umount2(m_dir.c_str(), MNT_DETACH);
        }
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool Mounted() const { return m_mounted; }
    const std::string& Error() const { return m_error; }

  private:
    std::string m_dir;
    bool m_mounted = false;
    std::string m_error;
};
