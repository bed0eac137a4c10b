// SHA-256 of bytes as they go by, and of a whole open file.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

class CSha256 {
  public:
    CSha256();
    ~CSha256();
    CSha256(const CSha256&) = delete;
    CSha256& operator=(const CSha256&) = delete;

    void Add(const void* data, std::size_t size);
    // 64 lowercase hex digits; the hash then starts again from nothing.
    std::string FinishHex();

  private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The hash of what `fd` holds from its first byte to its end, read with pread so the descriptor's
// offset stays; empty when it cannot be read.
std::string Sha256OfDescriptor(int fd);
