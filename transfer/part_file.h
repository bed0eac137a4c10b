// The file a transfer writes: "<name>.part" beside its target, moved onto the target only once the
// transfer has completed, so a file under the target's own name is always whole. While it grows it
// carries its source URL and the validator of the answer it came from, so a later attempt, or a
// later run, can ask for the rest of the same version.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "system/files.h"
#include "system/types.h"

class CPartFile {
  public:
    CPartFile(std::string path, std::string target);
    ~CPartFile();  // closes without reporting; the file stays
    CPartFile(const CPartFile&) = delete;
    CPartFile& operator=(const CPartFile&) = delete;

    struct Leftover {
        std::uint64_t size;
        std::string validator;
    };
    // A part an earlier run left, from `url` and with a validator, that can be continued.
    std::optional<Leftover> FindResumablePart(const std::string& url) const;

    // An empty part, in place of whatever had its name. Throws CFileException.
    void StartFromZero();
    // Goes on at the end of the part, which must hold `size` bytes. Throws CFileException.
    void Continue(std::uint64_t size);
    // Where the bytes come from; an empty validator marks a part that cannot be continued later.
    void Mark(const std::string& url, const std::string& validator);
    void Write(const void* data, UINT count);  // throws CFileException
    // Writes out what the part gathered, so the file system's figures count it. Throws.
    void Flush();
    // Room for a whole of `bytes`, set aside where the filesystem can; what stays unwritten is
    // given back when the part is closed. False where nothing was set aside.
    bool Reserve(std::uint64_t bytes);
    // Closes the part and moves it onto the target, without its validator, and without its origin
    // unless `keepOrigin`. Throws CFileException; the part then stays for Discard.
    void Complete(bool keepOrigin);
    // Closes the part with what it gathered written out, for a later attempt; never throws.
    void Keep();
    // Closes and removes the part; never throws.
    void Discard();
    const std::string& Path() const { return m_path; }

  private:
    std::string m_path;
    std::string m_target;
    std::optional<CFile> m_file;
};
