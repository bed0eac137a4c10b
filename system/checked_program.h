// A downloaded program held from its check to its start, so that what starts is what was asked
// about.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "system/private_dir.h"
#include "system/types.h"

// Why a program was not started.
enum class ProgramRefusal {
    None,
    Gone,        // no file by that name any more
    NotRegular,  // not a regular file directly inside the private temporary directory
    Changed,     // another file, or this one changed, since it was asked about
    NotStarted,  // it could not be made executable or started
};

// Refused at once: anything but a regular file directly inside the private temporary directory,
// and a name that cannot be shown as the text it is. The file is opened (never through a link)
// and kept open while the caller asks; Start then requires the same file under the same name, of
// the same size, modification and change times, makes it executable for its owner through the
// kept descriptor and executes that descriptor, never the name.
class CCheckedProgram {
  public:
    // Null when `path` is refused, and then `why` (when given) says why. `privateDir` is the
    // caller's private directory (its prefix must outlive the object): one too deep for its
    // longest name holds nothing this check accepts.
    static std::unique_ptr<CCheckedProgram> Open(const char* path, const PrivateDirName& privateDir,
                                                 ProgramRefusal* why = nullptr);
    ~CCheckedProgram();
    CCheckedProgram(const CCheckedProgram&) = delete;
    CCheckedProgram& operator=(const CCheckedProgram&) = delete;

    // The plain file name, as it may be shown.
    const std::string& Name() const { return m_name; }
    // The origin mark of the opened file, empty when it has none.
    std::string Origin() const;
    // SHA-256 of the opened file's bytes, 64 lowercase hex digits; empty when it cannot be read.
    std::string Sha256() const;
    // TRUE when the program was started; otherwise `why` (when given) says why not.
    BOOL Start(ProgramRefusal* why = nullptr);

    // What the file was when it was opened.
    struct Identity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t modifiedSec = 0;
        std::int64_t modifiedNsec = 0;
        // A rewrite that restores the modification time still moves this one.
        std::int64_t changedSec = 0;
        std::int64_t changedNsec = 0;
        bool operator==(const Identity&) const = default;
    };

  private:
    CCheckedProgram(std::string path, std::string name, int fd, const Identity& asked,
                    const PrivateDirName& privateDir);

    std::string m_path;
    std::string m_name;
    int m_fd;
    Identity m_asked;
    PrivateDirName m_privateDir;
};
