/*
 * Checks a minisign signature text over bytes held in memory, with OpenSSL doing the BLAKE2b-512
 * and Ed25519 work. VerifyMinisign parses the signature text, picks the first key line whose id
 * matches, hashes the data and verifies the signature over that digest, then verifies the global
 * signature over the signature bytes followed by the trusted comment. Both parsers decode strict
 * base64 and test the exact decoded size before copying fields from fixed offsets. The trusted
 * comment reaches the caller only after both verifications pass.
 */
#include "system/signature.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// Gives -1 for '=' too, so padding counts only where DecodeBase64 accepts it before calling here.
int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Strict base64 with padding, as minisign writes it: a text that decodes to other bytes than
// it says is no signature.
std::optional<std::vector<std::uint8_t>> DecodeBase64(std::string_view text) {
    // A non-empty multiple of four also keeps the look at the second-last character below in
    // range.
    if (text.empty() || text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::size_t padding = 0;
    if (text.back() == '=') {
        // "QQ==" has padding 2 and yields one byte; "QUI=" has padding 1 and yields two.
        padding = text[text.size() - 2] == '=' ? 2 : 1;
    }
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            int value;
            // Padding may stand only at the end of the last group: with padding 1 just k == 3
            // qualifies, with padding 2 also k == 2. An '=' elsewhere goes to Base64Value and
            // fails the whole text.
            if (last && c == '=' && k >= 4 - padding) {
                value = 0;
            } else {
                value = Base64Value(c);
                if (value < 0) {
                    return std::nullopt;
                }
            }
            // Four six-bit values fill 24 bits, the first one highest: "QUJD" is 16, 20, 9, 3,
            // which makes 0x414243, the bytes "ABC".
            group = group << 6 | static_cast<std::uint32_t>(value);
        }
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        if (!last || padding < 2)
            out.push_back(static_cast<std::uint8_t>(group >> 8));
        if (!last || padding < 1)
            out.push_back(static_cast<std::uint8_t>(group));
        // Bits the padding leaves over must be zero, so one text means one value.
        if (last &&
            ((padding == 1 && (group & 0xFF) != 0) || (padding == 2 && (group & 0xFFFF) != 0))) {
            // "QQ==" gives the group 0x410000 and passes; "QR==" gives 0x411000, the same first
            // byte with a stray bit, and is refused.
            return std::nullopt;
        }
    }
    return out;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

// The next line of `text`, without its LF or CRLF; false when none is left.
bool NextLine(std::string_view& text, std::string_view& line) {
    // A text that ends in LF is empty after its last line, so no extra blank line is reported.
    if (text.empty()) {
        return false;
    }
    const std::size_t end = text.find('\n');
    line = text.substr(0, end);
    // Without an LF the rest of the text was the line, and everything is consumed.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return true;
}

// `signature` must point to 64 bytes, as no length is passed with it. A failure inside OpenSSL
// counts as not verified.
bool VerifyEd25519(const std::array<std::uint8_t, 32>& key, const std::uint8_t* signature,
                   const void* message, std::size_t size) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()),
        EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
    // The digest type stays null because Ed25519 does its own hashing and takes the message in one
    // call.
    if (pkey == nullptr || context == nullptr ||
        EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
        return false;
    }
    // The call can also return a negative error, so only exactly 1 means a good signature.
    return EVP_DigestVerify(context.get(), signature, 64,
                            static_cast<const unsigned char*>(message), size) == 1;
}

bool Blake2b512(std::string_view data, std::array<std::uint8_t, 64>& digest) {
    unsigned int length = 0;
    return EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_blake2b512(),
                      nullptr) == 1 &&
           length == digest.size();
}

}  // namespace

std::optional<MinisignPublicKey> ParseMinisignPublicKey(std::string_view line) {
    const auto bytes = DecodeBase64(Trim(line));
    // 2 bytes of algorithm, 8 of key id and 32 of key make 42, which puts the key at offset 10.
    // The size is tested first, so the indexing and the copies stay in range.
    if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
        return std::nullopt;
    }
    MinisignPublicKey key;
    std::memcpy(key.keyId.data(), bytes->data() + 2, key.keyId.size());
    std::memcpy(key.key.data(), bytes->data() + 10, key.key.size());
    return key;
}

std::string MinisignKeyIdText(const MinisignKeyId& keyId) {
    // minisign shows the id as a little-endian number, in hex without leading zeros.
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    // From the last byte down: an id of 0x34, 0x12 and six zero bytes becomes "0000000000001234",
    // then "1234".
    for (std::size_t i = keyId.size(); i-- > 0;) {
        text += kHex[keyId[i] >> 4];
        text += kHex[keyId[i] & 0x0F];
    }
    // When every digit is '0' the search gives npos, and the minimum keeps one "0" instead of
    // letting substr throw.
    return text.substr(std::min(text.find_first_not_of('0'), text.size() - 1));
}

std::optional<MinisignSignature> ParseMinisignSignature(std::string_view text) {
    std::string_view untrusted, signatureLine, trusted, globalLine, rest;
    if (!NextLine(text, untrusted) || !NextLine(text, signatureLine) || !NextLine(text, trusted) ||
        !NextLine(text, globalLine)) {
        return std::nullopt;
    }
    // Nothing after the four lines but blank ones.
    while (NextLine(text, rest)) {
        if (!Trim(rest).empty()) {
            return std::nullopt;
        }
    }
    // The prefixes are compared with the untrimmed lines, so a leading blank makes the text
    // malformed.
    if (untrusted.substr(0, kUntrustedPrefix.size()) != kUntrustedPrefix ||
        trusted.substr(0, kTrustedPrefix.size()) != kTrustedPrefix) {
        return std::nullopt;
    }
    const auto signature = DecodeBase64(Trim(signatureLine));
    const auto global = DecodeBase64(Trim(globalLine));
    // The signature line holds 2 bytes of algorithm, 8 of key id and 64 of signature, 74 in all;
    // the global line is a bare 64-byte signature.
    if (!signature || signature->size() != 74 || !global || global->size() != 64) {
        return std::nullopt;
    }
    MinisignSignature parsed;
    const std::uint8_t* bytes = signature->data();
    // Both forms parse here; VerifyMinisign is what refuses the legacy one.
    if (bytes[0] != 'E' || (bytes[1] != 'D' && bytes[1] != 'd')) {
        return std::nullopt;
    }
    parsed.prehashed = bytes[1] == 'D';
    std::memcpy(parsed.keyId.data(), bytes + 2, parsed.keyId.size());
    std::memcpy(parsed.signature.data(), bytes + 10, parsed.signature.size());
    // Not trimmed: the global signature covers these exact bytes, so dropping a trailing blank
    // would make it fail.
    parsed.trustedComment = std::string(trusted.substr(kTrustedPrefix.size()));
    std::memcpy(parsed.globalSignature.data(), global->data(), parsed.globalSignature.size());
    return parsed;
}

SignatureResult VerifyMinisign(std::string_view signatureText, std::string_view data,
                               const std::vector<std::string>& keys) {
    SignatureResult result;
    const auto signature = ParseMinisignSignature(signatureText);
    // The legacy form signs the whole file as one message; only the prehashed one is taken.
    if (!signature || !signature->prehashed) {
        // The result still holds its default, Malformed.
        return result;
    }
    std::optional<MinisignPublicKey> signer;
    for (const std::string& line : keys) {
        const auto key = ParseMinisignPublicKey(line);
        // The first key with this id decides; a later line with the same id is not tried.
        if (key && key->keyId == signature->keyId) {
            signer = key;
            break;
        }
    }
    if (!signer) {
        result.check = SignatureCheck::UnknownKey;
        return result;
    }
    // Set before the checks, so every early return below reports it, a failing hash included.
    result.check = SignatureCheck::Mismatch;
    std::array<std::uint8_t, 64> digest{};
    if (!Blake2b512(data, digest) ||
        !VerifyEd25519(signer->key, signature->signature.data(), digest.data(), digest.size())) {
        return result;
    }
    // The trusted comment is bound to the signature by the global one.
    std::string global(signature->signature.begin(), signature->signature.end());
    // The signed message is the 64 raw signature bytes followed by the comment without its prefix.
    global += signature->trustedComment;
    if (!VerifyEd25519(signer->key, signature->globalSignature.data(), global.data(),
                       global.size())) {
        return result;
    }
    result.check = SignatureCheck::Verified;
    result.trustedComment = signature->trustedComment;
    return result;
}
