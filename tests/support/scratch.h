// Each test gets its own scratch folder and points TMPDIR, HOME, XDG_* at it.
#pragma once

#include <string>

class ScratchEnv {
  public:
    ScratchEnv();
    ~ScratchEnv();
    ScratchEnv(const ScratchEnv&) = delete;
    ScratchEnv& operator=(const ScratchEnv&) = delete;

    const std::string& Root() const { return m_root; }
    std::string Path(const std::string& relative) const { return m_root + "/" + relative; }

    // The private temporary directory the program uses, with its trailing slash (created).
    std::string TempDir() const;

    // Folders the presence check reads: the user's applications and desktop, and the
    // applications folders of the first and second shared data directories.
    std::string UserApplications() const { return Path("home/.local/share/applications"); }
    std::string UserDesktop() const { return Path("home/Desktop"); }
    std::string CommonApplications1() const { return Path("data1/applications"); }
    std::string CommonApplications2() const { return Path("data2/applications"); }

  private:
    std::string m_root;
};

// Small file helpers for fixtures.
void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
void MakeDirs(const std::string& path);
// A "#!/bin/sh" script with `body`, executable by its owner.
void WriteScript(const std::string& path, const std::string& body);
// Waits until a started program has written its first line to `path`; false after the time-out.
bool WaitForFile(const std::string& path, int timeoutMs = 10000);
