// The program's own names for what it keeps on disk, in one table, and the paths built from them.
// The layer below is handed these names; it knows none of them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "catalogue/game_list.h"
#include "system/private_dir.h"

// The private directory is "<temporary base>/Plumwick-<uid>/".
constexpr std::string_view kPrivateDirPrefix = "Plumwick-";
// The list file, and its detached signature beside it when the build pins the publisher's keys.
constexpr const char* kListFileName = "Plumwick.csv";
constexpr const char* kListSignatureFileName = "Plumwick.csv.minisig";
// The single-instance lock, and the socket on which a second copy asks for the window, lie in the
// private directory beside the installers.
constexpr const char* kLockFileName = "Plumwick.lock";
constexpr const char* kShowRequestFileName = "Plumwick.socket";
// What a part file was cut from (its ETag or Last-Modified), kept as an extended attribute.
constexpr const char* kValidatorAttribute = "user.plumwick.validator";

// The longest name the program keeps there: an installer name at its longest, with the suffix it
// has while it arrives. Every caller, the check before a start included, builds its paths under
// this one limit, so a long TMPDIR works for all of them or for none.
constexpr std::size_t kMaxStoredNameLength =
    sizeof(GameRecord::installerFile) - 1 + std::char_traits<char>::length(kPartSuffix);

constexpr PrivateDirName kStoredDir{kPrivateDirPrefix, kMaxStoredNameLength};

// Makes the private directory when missing and says whether it can be used (no length limit).
PrivateDirCheck CheckStoredDir();
// The private directory with its trailing '/', or empty when it is unusable or too deep for the
// longest name.
std::string StoredDirPath();
// The directory followed by `name`, or empty when there is none or `name` is no plain file name of
// at most kMaxStoredNameLength characters.
std::string StoredFilePath(std::string_view name);

// The validator a part file was cut from; an empty one removes it. A filesystem without extended
// attributes keeps none.
void SetResumeValidator(const char* path, const std::string& validator);
std::string GetResumeValidator(const char* path);  // empty when there is none
