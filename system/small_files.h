// Small files read whole and written in one step, and the user's state folder.
#pragma once

#include <cstddef>
#include <string>

// The whole regular file at `path` (a link is not followed) when it holds at most `limit` bytes.
enum class SmallFileRead { Read, Missing, TooLarge, Failed };
SmallFileRead ReadSmallFile(const char* path, std::size_t limit, std::string& bytes);

// $XDG_STATE_HOME when it is an absolute path, else $HOME/.local/state; empty without either.
std::string UserStateHome();

// Writes `bytes` to `path` through a temporary file beside it and a rename, creating the missing
// folders on the way with mode 0700. The reason when it fails, else empty.
std::string ReplaceFileContents(const std::string& path, const std::string& bytes);
