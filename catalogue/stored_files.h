// The files the program keeps in the private directory, all named under one limit.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "catalogue/game_list.h"

// The longest name the program keeps there: an installer name at its longest, with the suffix it
// has while it arrives. Every caller, the layer's lock and check included, builds its paths under
// this one limit, so a long TMPDIR works for all of them or for none.
constexpr std::size_t kMaxStoredNameLength =
    sizeof(GameRecord::installerFile) - 1 + std::char_traits<char>::length(kPartSuffix);

// The private directory with its trailing '/', or empty when it is unusable or too deep for the
// longest name.
std::string StoredDirPath();
// The directory followed by `name`, or empty when there is none or `name` is no plain file name of
// at most kMaxStoredNameLength characters.
std::string StoredFilePath(std::string_view name);
