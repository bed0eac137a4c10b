/*
 * Keeps two text notes in a file's extended attributes, where it came from and which version a
 * partial download belongs to. The readers share AttributeText, and the writers drop the system
 * call's result.
 */
#include "system/xattr.h"

#include <sys/xattr.h>

#include <cstring>

namespace {

constexpr const char* kOriginAttribute = "user.xdg.origin.url";
constexpr const char* kValidatorAttribute = "user.plumwick.validator";

// An extended attribute's text as `get` reads it; empty when there is none.
template <typename Get>
std::string AttributeText(Get get) {
    // A value longer than this buffer makes the call fail with ERANGE and return -1, so it reads
    // as empty, just like a missing attribute.
    char value[4096];
    const ssize_t length = get(value, sizeof value);
    return length > 0 ? std::string(value, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace

void SetOriginUrl(const char* path, const char* url) {
    setxattr(path, kOriginAttribute, url, std::strlen(url), 0);
}

std::string GetOriginUrl(const char* path) {
    return AttributeText([path](char* value, std::size_t size) {
        return getxattr(path, kOriginAttribute, value, size);
    });
}

std::string GetOriginUrlOf(int fd) {
    return AttributeText([fd](char* value, std::size_t size) {
        return fgetxattr(fd, kOriginAttribute, value, size);
    });
}

void RemoveOriginUrl(const char* path) {
    lremovexattr(path, kOriginAttribute);
}

void SetResumeValidator(const char* path, const std::string& validator) {
    if (validator.empty()) {
        lremovexattr(path, kValidatorAttribute);
    } else {
        // Flags of 0 create the attribute or replace an older one. The size leaves out a
        // terminator, which is why reading relies on the returned length.
        lsetxattr(path, kValidatorAttribute, validator.data(), validator.size(), 0);
    }
}

std::string GetResumeValidator(const char* path) {
    return AttributeText([path](char* value, std::size_t size) {
        return lgetxattr(path, kValidatorAttribute, value, size);
    });
}
