// SHA-256 of bytes as they go by, and of a whole open file.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class CSha256 {
  public:
    CSha256();
    ~CSha256();
    CSha256(const CSha256&) = delete;
    CSha256& operator=(const CSha256&) = delete;

    void Add(const void* data, std::size_t size);
    // Adds what the regular file at `path` holds (a link is not followed); gives the bytes added,
    // or -1 when it cannot be read or `stop` was set before its end.
    std::int64_t AddFile(const char* path, const std::atomic<bool>* stop = nullptr);
    // 64 lowercase hex digits; the hash then starts again from nothing.
    std::string FinishHex();

  private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The hash of what `fd` holds from its first byte to its end, read with pread so the descriptor's
// offset stays; empty when it cannot be read.
std::string Sha256OfDescriptor(int fd);
