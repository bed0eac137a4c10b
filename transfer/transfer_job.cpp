#include "transfer/transfer_job.h"

#include "catalogue/game_list.h"
#include "catalogue/pinned_keys.h"
#include "catalogue/stored_files.h"
#include "system/module.h"
#include "system/private_dir.h"
#include "transfer/transfer_notices.h"

namespace {

// The list and its signature come from here.
constexpr const char* kListServerScheme = "http";
// An installer without a hash may be larger than its size column says, though not without end.
constexpr std::int64_t kUnhashedSlackBytes = 1 << 20;

// Every byte outside the unreserved set is escaped, so any program name makes a valid query.
std::string PercentEncode(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : text) {
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 0x0F];
        }
    }
    return encoded;
}

std::string ProgramPath() {
    char path[kMaxPrivatePathLength + 1];
    return GetModuleFileNameA(nullptr, path, sizeof path) != 0 ? std::string(path) : std::string();
}

}  // namespace

std::string DeriveGameName(const std::string& programPath) {
    std::size_t slash = programPath.find_last_of('/');
    if (slash == std::string::npos) {
        return programPath;
    }
    std::string name = programPath.substr(slash + 1);
    return name.substr(0, name.find_first_of("[(."));
}

std::string PartFileName(const std::string& name) {
    return name + kPartSuffix;
}

TransferJob ListTransferJob(bool withSignature) {
    const std::string program = ProgramPath();
    // The same query names the list and its signature.
    const std::string query = program.empty()
                                  ? std::string()
                                  : "?game=" + PercentEncode(DeriveGameName(program)) + ".exe";
    const std::string server = std::string(kListServerScheme) + "://" LIST_SERVER_HOST "/";
    TransferJob job;
    job.index = LIST_INDEX;
    if (!program.empty()) {
        job.url = server + "games_csv.asp" + query;
    }
    job.target = StoredFilePath(kListFileName);
    job.sizeKb = 0;
    job.part = StoredFilePath(PartFileName(kListFileName));
    job.maxBytes = kMaxListBytes;
    if (withSignature && !program.empty()) {
        job.signatureUrl = server + "games_csv.asp.minisig" + query;
        job.signatureTarget = StoredFilePath(kListSignatureFileName);
    }
    return job;
}

TransferJob ListTransferJob() {
    return ListTransferJob(ListKeysPinned());
}

TransferJob InstallerTransferJob(const GameRecord& record) {
    TransferJob job;
    job.index = record.index;
    job.url = record.url;
    job.target = StoredFilePath(record.installerFile);
    job.sizeKb = record.sizeKb;
    job.part = StoredFilePath(PartFileName(record.installerFile));
    job.sha256 = record.sha256;
    const std::int64_t listed = static_cast<std::int64_t>(record.sizeKb) * 1024;
    if (!job.sha256.empty()) {
        // The list names these very bytes, so it also names how many there are.
        job.maxBytes = listed > 0 ? listed : 0;
    } else if (IsUsableSizeKb(record.sizeKb)) {
        job.maxBytes = 2 * listed + kUnhashedSlackBytes;
    }
    return job;
}
