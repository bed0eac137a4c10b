// Arbitrary bytes as a list's signature file: through the parser and the whole list check.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "catalogue/list_signature.h"
#include "system/signature.h"

namespace {

void Check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// A public key line with the id "PLUMWICK", so seeds can reach the signature check; its key
// bytes are no one's, so nothing can verify.
const std::string kKeyLine = "RWRQTFVNV0lDSwEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEB";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = ParseMinisignSignature(text);
    if (parsed) {
        Check(parsed->trustedComment.find('\n') == std::string::npos,
              "a trusted comment holds a line end");
    }
    const SignatureResult result = VerifyMinisign(text, "Moon,u,1,m.sh,Moon\n", {kKeyLine});
    Check(result.check != SignatureCheck::Verified, "a signature by no one's key verified");
    Check(parsed || result.check == SignatureCheck::Malformed, "unparsed but not malformed");

    const ListCheck check =
        JudgeListSignature(text, "Moon,u,1,m.sh,Moon\n", "Plumwick", 20000, 3, {kKeyLine});
    Check(check.problem != ListProblem::None, "a list accepted without a valid signature");
    return 0;
}
