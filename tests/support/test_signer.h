// A minisign key made for one test, which signs the way minisign does, and can also sign the
// ways it must not be trusted (legacy form, a claimed key id of another key).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class CTestSigner {
  public:
    CTestSigner();
    ~CTestSigner();
    CTestSigner(const CTestSigner&) = delete;
    CTestSigner& operator=(const CTestSigner&) = delete;

    // The base64 line of a minisign public key file.
    std::string PublicKeyLine() const;
    // The four lines of a signature file over `data`.
    std::string Sign(std::string_view data, std::string_view trustedComment,
                     bool prehashed = true) const;

    // The id written into keys and signatures; another key's id forges its name.
    std::array<std::uint8_t, 8> keyId{};

  private:
    std::string SignRaw(std::string_view message) const;
    struct Key;
    std::unique_ptr<Key> m_key;
};

// The trusted comment of a list signature.
std::string ListComment(const std::string& game, unsigned long long seq,
                        const std::string& expires);
// A UTC date `offsetDays` from today, as YYYY-MM-DD.
std::string DateFromToday(int offsetDays);
