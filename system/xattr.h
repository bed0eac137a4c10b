// What the program notes on a downloaded file in its extended attributes. Links are never
// followed: the files noted on are the program's own and never links, so a link in their place
// was put there by someone else, and following it would mark (or read) another file.
#pragma once

#include <string>

// The freedesktop mark of where a downloaded file came from; a filesystem without extended
// attributes is ignored.
void SetOriginUrl(const char* path, const char* url);
std::string GetOriginUrl(const char* path);  // empty when there is none
std::string GetOriginUrlOf(int fd);          // the same, of an open file
void RemoveOriginUrl(const char* path);

// The text of the attribute `name` (a "user." one); setting an empty text removes it.
void SetAttributeText(const char* path, const char* name, const std::string& text);
std::string GetAttributeText(const char* path, const char* name);  // empty when there is none
