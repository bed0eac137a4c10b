/*
 * Makes a fresh Ed25519 key pair per signer and produces the key line and signature blocks that
 * tests feed to a verifier. Sign calls SignRaw twice, first for the data and then for that
 * signature joined with the trusted comment. The key id goes into both the public key line and the
 * signature block, so the two can be matched. ListComment and DateFromToday build the text of such
 * a comment.
 */
#include "tests/support/test_signer.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <ctime>
#include <stdexcept>
#include <vector>

namespace {

std::string Base64(const std::string& bytes) {
    // Every started group of 3 bytes becomes 4 characters, plus one for the NUL that
    // EVP_EncodeBlock appends: 42 bytes need 56 + 1. The returned length leaves the NUL out.
    std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
    const int length =
        EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                        static_cast<int>(bytes.size()));
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(length));
}

}  // namespace

struct CTestSigner::Key {
    EVP_PKEY* pkey = nullptr;
    // Also runs when the signer's constructor throws, since m_key is complete by then; freeing a
    // null key does nothing.
    ~Key() { EVP_PKEY_free(pkey); }
};

CTestSigner::CTestSigner() : m_key(std::make_unique<Key>()) {
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    if (context == nullptr || EVP_PKEY_keygen_init(context) != 1 ||
        EVP_PKEY_keygen(context, &m_key->pkey) != 1 || RAND_bytes(keyId.data(), 8) != 1) {
        EVP_PKEY_CTX_free(context);
        throw std::runtime_error("cannot make a test key");
    }
    EVP_PKEY_CTX_free(context);
}

// Defaulted here because unique_ptr can delete a Key only where its type is complete.
CTestSigner::~CTestSigner() = default;

std::string CTestSigner::PublicKeyLine() const {
    unsigned char raw[32];
    std::size_t length = sizeof raw;
    EVP_PKEY_get_raw_public_key(m_key->pkey, raw, &length);
    std::string bytes = "Ed";
    bytes.append(reinterpret_cast<const char*>(keyId.data()), keyId.size());
    bytes.append(reinterpret_cast<const char*>(raw), length);
    return Base64(bytes);
}

std::string CTestSigner::SignRaw(std::string_view message) const {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    unsigned char signature[64];
    std::size_t length = sizeof signature;
    // No digest is named because Ed25519 hashes internally, and it takes the whole message in one
    // call, without update steps.
    if (context == nullptr ||
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, m_key->pkey) != 1 ||
        EVP_DigestSign(context, signature, &length,
                       reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1) {
        EVP_MD_CTX_free(context);
        throw std::runtime_error("cannot sign");
    }
    EVP_MD_CTX_free(context);
    return std::string(reinterpret_cast<const char*>(signature), length);
}

std::string CTestSigner::Sign(std::string_view data, std::string_view trustedComment,
                              bool prehashed) const {
    std::string message(data);
    if (prehashed) {
        unsigned char digest[64];
        unsigned int length = 0;
        // The prehashed form signs the 64-byte BLAKE2b digest in place of the data; the tag "ED"
        // instead of "Ed" tells the reader which was signed.
        EVP_Digest(data.data(), data.size(), digest, &length, EVP_blake2b512(), nullptr);
        message.assign(reinterpret_cast<const char*>(digest), length);
    }
    const std::string signature = SignRaw(message);
    std::string block = prehashed ? "ED" : "Ed";
    block.append(reinterpret_cast<const char*>(keyId.data()), keyId.size());
    block += signature;
    // Covers the raw signature bytes, not their Base64 text, followed by the comment, so changing
    // either one invalidates it.
    const std::string global = SignRaw(signature + std::string(trustedComment));
    return "untrusted comment: signature from a test key\n" + Base64(block) +
           "\ntrusted comment: " + std::string(trustedComment) + "\n" + Base64(global) + "\n";
}

std::string ListComment(const std::string& game, unsigned long long seq,
                        const std::string& expires) {
    return "plumwick-list game=" + game + ".exe seq=" + std::to_string(seq) + " expires=" + expires;
}

std::string DateFromToday(int offsetDays) {
    // Widened before multiplying, so large offsets do not overflow int. Negative offsets give past
    // dates, and UTC has no clock changes to upset the 86400-second day.
    const std::time_t when = std::time(nullptr) + static_cast<std::time_t>(offsetDays) * 86400;
    std::tm utc{};
    gmtime_r(&when, &utc);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &utc);
    return text;
}
