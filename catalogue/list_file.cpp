// Loads the list file from the temporary directory into the record table.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalogue/csv_line.h"
#include "catalogue/game_list.h"
#include "catalogue/installer_name.h"
#include "catalogue/pinned_keys.h"
#include "catalogue/presence.h"
#include "catalogue/stored_files.h"
#include "system/files.h"
#include "system/report.h"

namespace {

constexpr std::size_t kFieldChars = sizeof(GameRecord::name) - 1;

// What a record field would hold: a C string ends at its first NUL.
std::string_view StoredText(const std::string& text) {
    return std::string_view(text.c_str());
}

// By what a reader sees, not only byte for byte as the filesystem compares names: a name that
// differs from an earlier one in letter case or composition alone would pass for it.
bool TakenByEarlier(const std::vector<std::string>& earlierKeys, const std::string& key) {
    return std::find(earlierKeys.begin(), earlierKeys.end(), key) != earlierKeys.end();
}

// A line longer than this is passed over unread: no list line needs a fraction of it.
constexpr std::size_t kMaxLineBytes = 64 * 1024;
constexpr std::string_view kHashPrefix = "sha256:";

// The sixth column's hash in lowercase, or empty when the column is not "sha256:" and 64 hex
// digits.
std::string InstallerHash(std::string_view column) {
    if (column.size() != kHashPrefix.size() + 64 ||
        column.substr(0, kHashPrefix.size()) != kHashPrefix) {
        return {};
    }
    std::string hash;
    for (char c : column.substr(kHashPrefix.size())) {
        if (c >= 'A' && c <= 'F') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return {};
        }
        hash += c;
    }
    return hash;
}

void CopyField(char (&field)[100], std::string_view text) {
    const std::size_t length = text.size() < kFieldChars ? text.size() : kFieldChars;
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

}  // namespace

void CGameList::LoadListFile() {
    const std::string listPath = StoredFilePath(kListFileName);
    CStdioFile file;
    if (listPath.empty() || !file.Open(listPath.c_str(), CFile::modeRead | CFile::typeText)) {
        return;
    }

    CCsvLine csv;
    std::string line, name, url, installerFile, pattern, hashColumn;
    std::int32_t sizeKb = 0;
    // Read on the first record and kept for the rest of the load: one listing per folder, not one
    // per record and folder.
    std::optional<CSystemFolders> folders;
    std::vector<std::string> takenKeys;  // of the loaded records' installer names
    int i = 0;
    // The table is full after MAX_GAMES records; later lines are not read.
    int lineNumber = 0;
    while (i < MAX_GAMES) {
        const CStdioFile::LineRead read = file.ReadLine(line, kMaxLineBytes);
        if (read == CStdioFile::LineRead::End) {
            break;
        }
        ++lineNumber;
        if (read == CStdioFile::LineRead::TooLong || line.empty()) {
            continue;
        }
        csv.SetLine(line)
            .ReadText(name)
            .ReadText(url)
            .ReadInt(sizeKb)
            .ReadText(installerFile)
            .ReadText(pattern)
            .ReadText(hashColumn);
        const std::string hash = InstallerHash(StoredText(hashColumn));
        // With a signed list, an installer without a hash could be anything.
        if (hash.empty() && ListKeysPinned()) {
            ReportLine("list line " + std::to_string(lineNumber) +
                       " skipped: it has no valid sha256 column");
            continue;
        }

        // Judge the texts as the record would hold them, so a NUL cannot hide the rest.
        const std::string_view storedUrl = StoredText(url);
        const std::string_view storedFile = StoredText(installerFile);
        const std::string_view storedPattern = StoredText(pattern);
        // The other fields are used as given (downloads, file names, the presence check), so
        // a cut one would mean something else: such a line is skipped. A title is only shown.
        if (!IsUsableInstallerName(storedFile) || storedUrl.size() > kFieldChars ||
            storedFile.size() > kFieldChars || storedPattern.size() > kFieldChars) {
            continue;
        }
        // Two records on one file would overwrite each other's installer, and the second one's
        // program would start under the first one's question.
        std::string key = LookAlikeKey(storedFile);
        if (TakenByEarlier(takenKeys, key)) {
            continue;
        }
        takenKeys.push_back(std::move(key));

        GameRecord& record = records[i];
        CopyField(record.name, StoredText(name));
        CopyField(record.url, storedUrl);
        CopyField(record.installerFile, storedFile);
        CopyField(record.pattern, storedPattern);
        record.sizeKb = sizeKb;
        std::memcpy(record.sha256, hash.c_str(), hash.size() + 1);
        record.state = Waiting;
        if (!folders) {
            folders.emplace();
        }
        if (folders->Contains(record.pattern)) {
            record.state = Present;
        }
        UpdateDisplayText(i);
        ++i;
    }
    file.Close();
}
