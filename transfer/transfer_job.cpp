#include "transfer/transfer_job.h"

#include "build_settings.h"
#include "catalogue/game_list.h"
#include "catalogue/pinned_keys.h"
#include "catalogue/stored_files.h"
#include "system/module.h"
#include "system/text.h"
#include "transfer/transfer_notices.h"

namespace {

// Every byte outside the unreserved set is escaped, so any program name makes a valid query.
std::string PercentEncode(const std::string& text) {
    return HexEscape(text, IsUrlUnreserved);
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

std::string ThisGameName() {
    const std::string program = ThisProgramPath();
    return program.empty() ? program : DeriveGameName(program);
}

std::string ListServerUrl(const std::string& pathAndQuery) {
    return LIST_SERVER_SCHEME "://" LIST_SERVER_HOST + pathAndQuery;
}

std::string PartFileName(const std::string& name) {
    return name + kPartSuffix;
}

TransferJob ListTransferJob(bool withSignature) {
    const std::string game = ThisGameName();
    // The same query names the list and its signature.
    const std::string query = game.empty() ? game : "?game=" + PercentEncode(game) + ".exe";
    TransferJob job;
    job.index = LIST_INDEX;
    if (!game.empty()) {
        job.url = ListServerUrl("/games_csv.asp" + query);
    }
    job.target = StoredFilePath(kListFileName);
    job.sizeKb = 0;
    job.part = StoredFilePath(PartFileName(kListFileName));
    job.maxBytes = kMaxListBytes;
    if (withSignature && !game.empty()) {
        job.signatureUrl = ListServerUrl("/games_csv.asp.minisig" + query);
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
    }
    // Without one the size column is only a hint for the bar: the answer's length bounds it.
    return job;
}
