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
#include "system/text.h"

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
    // Only a title is ever longer; it is cut at a character's end, never inside one.
    const std::size_t length = Utf8PrefixLength(text, kFieldChars);
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

bool KeepInAddress(unsigned char c) {
    return c != ' ';
}

// As the original platform's internet library took an address: without the blanks around it, and
// a blank inside it sent as %20. Nothing else is touched, so an address means what it says.
std::string RequestAddress(std::string_view url) {
    const std::size_t first = url.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    return HexEscape(url.substr(first, url.find_last_not_of(' ') - first + 1), KeepInAddress);
}

// One line's fields as a record would hold them, NUL-free. Texts that are only shown or compared
// with folder names come as UTF-8: a line that is not valid UTF-8 is in the original platform's
// code page. The installer name stays as it is: it must be valid UTF-8 itself.
struct ListLine {
    std::string name, url, installerFile, pattern, hash;
    std::int32_t sizeKb = 0;
};

ListLine ReadListLine(const std::string& text) {
    CCsvLine csv;
    std::string name, url, installerFile, pattern, hashColumn;
    ListLine line;
    csv.SetLine(text)
        .ReadText(name)
        .ReadText(url)
        .ReadInt(line.sizeKb)
        .ReadText(installerFile)
        .ReadText(pattern)
        .ReadText(hashColumn);
    const bool utf8 = DecodeUtf8(text);
    auto shown = [utf8](std::string_view field) {
        return utf8 ? std::string(field) : Utf8FromWindows1252(field);
    };
    // Judged as the record would hold them, so a NUL cannot hide the rest.
    line.name = shown(StoredText(name));
    line.url = RequestAddress(StoredText(url));
    line.installerFile = StoredText(installerFile);
    line.pattern = shown(StoredText(pattern));
    line.hash = InstallerHash(StoredText(hashColumn));
    return line;
}

// Why the line is skipped, or nullptr; for a line taken, `key` is its look-alike form, made only
// for a name that passed the cheaper checks.
const char* SkipReason(const ListLine& line, const std::vector<std::string>& takenKeys,
                       std::string& key) {
    // With a signed list, an installer without a hash could be anything.
    if (line.hash.empty() && ListKeysPinned()) {
        return "it has no valid sha256 column";
    }
    // These fields are used as given (downloads, file names, the presence check), so a cut one
    // would mean something else. A title is only shown.
    if (line.url.size() > kFieldChars || line.installerFile.size() > kFieldChars ||
        line.pattern.size() > kFieldChars) {
        return "a field is longer than 99 characters";
    }
    if (!IsUsableInstallerName(line.installerFile)) {
        return "its installer name cannot be used as a file name";
    }
    // Two records on one file would overwrite each other's installer, and the second one's
    // program would start under the first one's question.
    key = LookAlikeKey(line.installerFile);
    if (TakenByEarlier(takenKeys, key)) {
        return "its installer name looks like an earlier line's";
    }
    return nullptr;
}

}  // namespace

void CGameList::LoadListFile() {
    const std::string listPath = StoredFilePath(kListFileName);
    CStdioFile file;
    if (listPath.empty() || !file.Open(listPath.c_str(), CFile::modeRead | CFile::typeText)) {
        return;
    }
    std::string text;
    // Read on the first record and kept for the rest of the load: one listing per folder, not one
    // per record and folder.
    std::optional<CSystemFolders> folders;
    std::vector<std::string> takenKeys;  // of the loaded records' installer names
    int i = 0;
    // The table is full after MAX_GAMES records; later lines are not read.
    int lineNumber = 0;
    while (i < MAX_GAMES) {
        const CStdioFile::LineRead read = file.ReadLine(text, kMaxLineBytes);
        if (read == CStdioFile::LineRead::End) {
            break;
        }
        ++lineNumber;
        if (read == CStdioFile::LineRead::TooLong || text.empty()) {
            continue;
        }
        const ListLine line = ReadListLine(text);
        std::string key;
        if (const char* why = SkipReason(line, takenKeys, key)) {
            ReportLine("list line " + std::to_string(lineNumber) + " skipped: " + why);
            continue;
        }
        takenKeys.push_back(std::move(key));

        GameRecord& record = records[i];
        CopyField(record.name, line.name);
        CopyField(record.url, line.url);
        CopyField(record.installerFile, line.installerFile);
        CopyField(record.pattern, line.pattern);
        record.sizeKb = line.sizeKb;
        std::memcpy(record.sha256, line.hash.c_str(), line.hash.size() + 1);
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
