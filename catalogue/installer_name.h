// Which installer file names a list line may give. A loaded name is stored, shown, checked and
// started as one and the same file: so it is plain, it is text, and it meets none of the files the
// program keeps beside it in the private directory.
#pragma once

#include <string>
#include <string_view>

// Appended to the directory, names a file directly inside it: not empty, "." or "..", and without
// '\', '/' or ':'.
bool IsPlainFileName(std::string_view name);

// Valid UTF-8 (no overlong forms, no surrogates, nothing beyond U+10FFFF) without the control
// characters 0x01-0x1F and 0x7F.
bool IsCleanText(std::string_view text);

// A plain, clean name that is none of the program's own files (the list and its signature, the
// single-instance lock and its socket) and does not end in the suffix of a file still in transfer;
// that shows as what it is: no format character (bidirectional controls, zero-width characters),
// composed (NFC), and not ending in a blank or a dot. Whether an earlier record has taken it is the
// reader's to check, with LookAlikeKey.
bool IsUsableInstallerName(std::string_view name);

// Two installer names with the same key look alike (they differ in letter case, composition or a
// compatibility variant only), so the second one is refused.
std::string LookAlikeKey(std::string_view name);
