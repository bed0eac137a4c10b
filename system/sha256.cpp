/*
 * Computes SHA-256 with OpenSSL's EVP functions, either piece by piece through an object or over a
 * whole descriptor in one call. The object keeps a single digest context: the constructor starts
 * it, additions feed it, and taking the digest starts it again. Both file readers work through a 1
 * MiB buffer, repeat a read that a signal interrupted, and pass the bytes to Add.
 */
#include "system/sha256.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <vector>

// Owns the OpenSSL context. Freeing a null context does nothing, so a failed allocation needs no
// special case.
struct CSha256::State {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~State() { EVP_MD_CTX_free(context); }
};

CSha256::CSha256() : m_state(std::make_unique<State>()) {
    if (m_state->context == nullptr ||
        EVP_DigestInit_ex(m_state->context, EVP_sha256(), nullptr) != 1) {
        throw std::bad_alloc();
    }
}

// Defined here because unique_ptr needs the complete State to delete it.
CSha256::~CSha256() = default;

void CSha256::Add(const void* data, std::size_t size) {
    EVP_DigestUpdate(m_state->context, data, size);
}

std::int64_t CSha256::AddFile(const char* path, const std::atomic<bool>* stop) {
    // Non-blocking, so a FIFO planted under the name cannot hold the open.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return -1;
    }
    struct stat info {};
    std::int64_t added = -1;
    // Tested on the open descriptor, so the file examined is the one read. For anything but a
    // regular file, added stays -1.
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        std::vector<unsigned char> buffer(1 << 20);
        for (added = 0;;) {
            const ssize_t got = read(fd, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR) {
                continue;
            }
            // The stop flag is looked at after each read. Bytes added before a stop or a read
            // error remain in the hash.
            if (got < 0 || (stop != nullptr && stop->load())) {
                added = -1;
                break;
            }
            if (got == 0) {
                break;
            }
            Add(buffer.data(), static_cast<std::size_t>(got));
            added += got;
        }
    }
    close(fd);
    return added;
}

std::string CSha256::FinishHex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_state->context, digest, &length);
    EVP_DigestInit_ex(m_state->context, EVP_sha256(), nullptr);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // The high four bits come first: 0xA7 becomes "a7".
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0F];
    }
    return hex;
}

std::string Sha256OfDescriptor(int fd) {
    CSha256 hash;
    std::vector<unsigned char> buffer(1 << 20);
    off_t offset = 0;
    for (;;) {
        const ssize_t got = pread(fd, buffer.data(), buffer.size(), offset);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return {};
        }
        if (got == 0) {
            return hash.FinishHex();
        }
        hash.Add(buffer.data(), static_cast<std::size_t>(got));
        offset += got;
    }
}
