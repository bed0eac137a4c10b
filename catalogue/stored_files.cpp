#include "catalogue/stored_files.h"

#include "system/private_dir.h"

std::string StoredDirPath() {
    return PrivateDirPath(kMaxStoredNameLength);
}

std::string StoredFilePath(std::string_view name) {
    return PrivateFilePath(name, kMaxStoredNameLength);
}
