#include "transfer/transfer_job.h"

#include "catalogue/game_list.h"
#include "system/module.h"
#include "system/private_dir.h"
#include "system/text.h"
#include "transfer/transfer_notices.h"

namespace {

// Every byte outside the unreserved set is escaped, so any program name makes a valid query.
std::string PercentEncode(const std::string& text) {
    return HexEscape(text, IsUrlUnreserved);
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

std::string ListServerUrl(const std::string& pathAndQuery) {
    return LIST_SERVER_SCHEME "://" LIST_SERVER_HOST + pathAndQuery;
}

std::string PartFileName(const std::string& name) {
    return name + kPartSuffix;
}

TransferJob ListTransferJob() {
    std::string program = ProgramPath();
    std::string url;
    if (!program.empty()) {
        url =
            ListServerUrl("/games_csv.asp?game=" + PercentEncode(DeriveGameName(program)) + ".exe");
    }
    TransferJob job;
    job.index = LIST_INDEX;
    job.url = url;
    job.target = PrivateFilePath(kListFileName);
    job.sizeKb = 0;
    job.part = PrivateFilePath(PartFileName(kListFileName));
    return job;
}

TransferJob InstallerTransferJob(const GameRecord& record) {
    TransferJob job;
    job.index = record.index;
    job.url = record.url;
    job.target = PrivateFilePath(record.installerFile);
    job.sizeKb = record.sizeKb;
    job.part = PrivateFilePath(PartFileName(record.installerFile));
    job.sha256 = record.sha256;
    return job;
}
