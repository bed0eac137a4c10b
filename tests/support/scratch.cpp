/*
 * Gives a test a folder tree of its own and points the process environment at it, so code that
 * looks up temporary, home or XDG folders lands inside. The environment belongs to the whole
 * process: a later ScratchEnv overrides an earlier one, and programs started afterwards inherit
 * its values. The free functions for writing, reading and awaiting files work on the path they are
 * given and need no ScratchEnv.
 */
#include "tests/support/scratch.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "catalogue/stored_files.h"

namespace fs = std::filesystem;

namespace {

// Where scratch folders go: fixed before the first test changes TMPDIR.
const std::string& ScratchBase() {
    // Evaluated once, on the first call, which the constructor makes before it sets TMPDIR. Read
    // afresh each time, TMPDIR would name the previous test's tmp folder and scratch trees would
    // nest.
    static const std::string base = [] {
        if (const char* chosen = std::getenv("PLUMWICK_TEST_SCRATCH")) {
            return std::string(chosen);
        }
        std::error_code error;
        fs::path temp = fs::temp_directory_path(error);
        return error ? std::string("/tmp") : temp.string();
    }();
    return base;
}

}  // namespace

ScratchEnv::ScratchEnv() {
    const std::string& base = ScratchBase();
    std::string pattern = base + "/plumwick-test-XXXXXX";
    // mkdtemp replaces the six X characters in place, so afterwards pattern holds the name of the
    // folder it made.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a scratch folder");
    }
    m_root = pattern;
    for (const char* sub : {"tmp", "home/.local/share/applications", "home/Desktop", "home/.config",
                            "home/.cache", "data1/applications", "data2/applications", "run"}) {
        fs::create_directories(Path(sub));
    }
    // XDG wants a runtime directory that only its owner can access, whatever the umask left.
    fs::permissions(Path("run"), fs::perms::owner_all, fs::perm_options::replace);
    setenv("TMPDIR", Path("tmp").c_str(), 1);
    setenv("HOME", Path("home").c_str(), 1);
    setenv("XDG_DATA_HOME", Path("home/.local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", Path("home/.config").c_str(), 1);
    setenv("XDG_CACHE_HOME", Path("home/.cache").c_str(), 1);
    setenv("XDG_STATE_HOME", Path("home/.local/state").c_str(), 1);
    setenv("XDG_DATA_DIRS", (Path("data1") + ":" + Path("data2")).c_str(), 1);
    setenv("XDG_RUNTIME_DIR", Path("run").c_str(), 1);
    // Notifications and taskbar progress reach only a bus the test starts itself.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // No proxy from the machine may route loopback traffic elsewhere.
    for (const char* proxy :
         {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        unsetenv(proxy);
    }
}

ScratchEnv::~ScratchEnv() {
    if (std::getenv("PLUMWICK_KEEP_SCRATCH") == nullptr) {
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
}

std::string ScratchEnv::TempDir() const {
    PrivateDirCheck check = CheckStoredDir();
    if (check.fault != PrivateDirFault::None) {
        throw std::runtime_error("no private temporary directory");
    }
    return check.path;
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    // A file that cannot be opened gives an empty string, not an error; WaitForFile treats both
    // cases as not ready yet.
    content << in.rdbuf();
    return content.str();
}

bool FileExists(const std::string& path) {
    std::error_code ignored;
    // symlink_status does not follow links, so a dangling symlink counts as existing.
    return fs::symlink_status(path, ignored).type() != fs::file_type::not_found;
}

void MakeDirs(const std::string& path) {
    fs::create_directories(path);
}

void WriteScript(const std::string& path, const std::string& body) {
    WriteFile(path, "#!/bin/sh\n" + body);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

bool WaitForFile(const std::string& path, int timeoutMs) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Existence is not enough: a shell redirection creates the file empty before the command
    // writes to it.
    while (!FileExists(path) || ReadFile(path).empty()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    std::this_thread::sleep_for(50ms);  // let the script finish its line
    return true;
}
