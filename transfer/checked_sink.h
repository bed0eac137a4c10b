// The bytes of one transfer on their way into its part file: held to the answer's bound and hashed
// as they are written, so a file larger than allowed, or other than the one the list names, never
// completes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "system/sha256.h"
#include "system/types.h"

class CPartFile;

class CCheckedSink {
  public:
    // `sha256`: the hash the whole must have, empty for none; `maxBytes`: the bound, -1 for none.
    CCheckedSink(CPartFile& part, std::string sha256, std::int64_t maxBytes);

    // An empty part; the count and the hash start again. Throws CFileException.
    void StartFromZero();
    // Goes on at the end of the part, which holds `size` bytes. Bytes this sink did not write
    // itself (a part an earlier run left) are hashed from the disk first. Throws CFileException.
    void Continue(std::uint64_t size);
    // Whether the file may hold `bytes` in all.
    bool Allows(std::uint64_t bytes) const {
        return m_maxBytes < 0 || bytes <= static_cast<std::uint64_t>(m_maxBytes);
    }
    void Write(const char* data, UINT count);  // throws CFileException
    std::uint64_t Size() const { return m_size; }
    // True when no hash is asked for or the bytes written have it.
    bool Matches();

  private:
    CPartFile& m_part;
    std::string m_expected;
    std::int64_t m_maxBytes;
    std::uint64_t m_size = 0;
    // Of the first m_size bytes of the part, when they all went through here or were read back.
    std::optional<CSha256> m_hash;
};
