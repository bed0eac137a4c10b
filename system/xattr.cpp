/*
 * Stores, reads and removes short texts in a file's extended attributes, the origin URL being one
 * fixed name among them. The path-based calls use the l-variants, which act on a link itself.
 * Results of setting and removing are dropped, so a failure there goes unreported.
 */
#include "system/xattr.h"

#include <sys/xattr.h>

namespace {

constexpr const char* kOriginAttribute = "user.xdg.origin.url";

// An extended attribute's text as `get` reads it; empty when there is none.
template <typename Get>
std::string ReadAttribute(Get get) {
    char value[4096];
    const ssize_t length = get(value, sizeof value);
    // An error, an absent attribute and a value longer than the buffer all read as empty. The
    // length is passed on because the value carries no terminator of its own.
    return length > 0 ? std::string(value, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace

void SetOriginUrl(const char* path, const char* url) {
    SetAttributeText(path, kOriginAttribute, url);
}

std::string GetOriginUrl(const char* path) {
    return GetAttributeText(path, kOriginAttribute);
}

std::string GetOriginUrlOf(int fd) {
    return ReadAttribute([fd](char* value, std::size_t size) {
        return fgetxattr(fd, kOriginAttribute, value, size);
    });
}

void RemoveOriginUrl(const char* path) {
    lremovexattr(path, kOriginAttribute);
}

void SetAttributeText(const char* path, const char* name, const std::string& text) {
    if (text.empty()) {
        lremovexattr(path, name);
    } else {
        lsetxattr(path, name, text.data(), text.size(), 0);
    }
}

std::string GetAttributeText(const char* path, const char* name) {
    return ReadAttribute(
        [path, name](char* value, std::size_t size) { return lgetxattr(path, name, value, size); });
}
