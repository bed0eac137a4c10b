// Minisign's detached signatures: the public key line, the signature file, and checking one over
// bytes on disk. Only the prehashed form (Ed25519 over BLAKE2b-512 of the bytes) is taken.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
    MinisignKeyId keyId{};
    std::array<std::uint8_t, 32> key{};
};

// The base64 line of a public key file ("RW..."); surrounding blanks are allowed. Empty when it
// is not one.
std::optional<MinisignPublicKey> ParseMinisignPublicKey(std::string_view line);
// The key id as minisign shows it: 16 uppercase hex digits.
std::string MinisignKeyIdText(const MinisignKeyId& keyId);

struct MinisignSignature {
    bool prehashed = false;  // "ED"; the legacy "Ed" signs the bytes themselves
    MinisignKeyId keyId{};
    std::array<std::uint8_t, 64> signature{};
    std::string trustedComment;  // without its "trusted comment: " prefix
    std::array<std::uint8_t, 64> globalSignature{};
};

// The four lines of a signature file (LF or CRLF ends, the last one optional). Empty when the
// text is not one.
std::optional<MinisignSignature> ParseMinisignSignature(std::string_view text);

enum class SignatureCheck {
    Verified,
    Malformed,   // no signature file of the accepted form
    UnknownKey,  // made by none of the keys
    Mismatch,    // by a known key id, but not over these bytes or this comment
};

struct SignatureResult {
    SignatureCheck check = SignatureCheck::Malformed;
    std::string trustedComment;  // set only when Verified
};

// Checks `signatureText` over `data` against `keys` (public key lines; unusable ones are passed
// over).
SignatureResult VerifyMinisign(std::string_view signatureText, std::string_view data,
                               const std::vector<std::string>& keys);
