// The served body and the files the clients write: making it, comparing with it, and naming the
// filesystem a folder is on.
#pragma once

#include <cstdint>
#include <string>

bool IsTmpfs(const std::string& path);
// The type of the filesystem `path` is on, from the mount that holds it ("ext4, not tmpfs").
std::string FileSystemOf(const std::string& path);
// A pseudo-random body, so a misplaced or repeated block cannot pass the comparison.
void WriteBody(const std::string& path, std::int64_t size);
// True when both files hold the same bytes.
bool SameContent(const std::string& a, const std::string& b);
