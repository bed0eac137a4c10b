/*
 * Binds the private-directory and attribute helpers to this program's own prefix, name limit and
 * attribute name.
 */
#include "catalogue/stored_files.h"

#include "system/xattr.h"

// Only the prefix goes in, so a directory can pass here while StoredDirPath still returns empty.
PrivateDirCheck CheckStoredDir() {
    return CheckPrivateDir(kPrivateDirPrefix);
}

std::string StoredDirPath() {
    return PrivateDirPath(kStoredDir);
}

std::string StoredFilePath(std::string_view name) {
    return PrivateFilePath(kStoredDir, name);
}

void SetResumeValidator(const char* path, const std::string& validator) {
    SetAttributeText(path, kValidatorAttribute, validator);
}

std::string GetResumeValidator(const char* path) {
    return GetAttributeText(path, kValidatorAttribute);
}
