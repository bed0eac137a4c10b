// What the program notes on a downloaded file in its extended attributes.
#pragma once

#include <string>

// The freedesktop mark of where a downloaded file came from; a filesystem without extended
// attributes is ignored.
void SetOriginUrl(const char* path, const char* url);
std::string GetOriginUrl(const char* path);  // empty when there is none
std::string GetOriginUrlOf(int fd);          // the same, of an open file
void RemoveOriginUrl(const char* path);

// What a partly downloaded file was cut from (its ETag or Last-Modified), kept beside the origin
// so a later attempt can ask for the rest of the same version. An empty one removes it. Links are
// never followed; a filesystem without extended attributes keeps none.
void SetResumeValidator(const char* path, const std::string& validator);
std::string GetResumeValidator(const char* path);  // empty when there is none
