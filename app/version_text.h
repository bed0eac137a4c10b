// What --version adds about the build's trust: the pinned list keys.
#pragma once

#include <string>

// One "List key: <id>" line per pinned key, as minisign shows its ids, or "List keys: none".
std::string PinnedKeyLines();
