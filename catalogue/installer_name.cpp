#include "catalogue/installer_name.h"

#include <optional>

#include "catalogue/game_list.h"
#include "catalogue/stored_files.h"
#include "system/text.h"
#include "system/text_forms.h"

namespace {

// A name ending in the part suffix would be another record's file in transfer (or the list's), so
// no installer may have one.
constexpr std::string_view kTransferSuffix = kPartSuffix;

// Characters that change how the text around them shows while showing nothing themselves: a
// name holding one can pass for another, or reorder the question it is shown in.
bool IsFormatCharacter(char32_t c) {
    return (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || c == 0x2060 ||
           (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

bool HoldsFormatCharacter(const std::u32string& codePoints) {
    for (const char32_t c : codePoints) {
        if (IsFormatCharacter(c)) {
            return true;
        }
    }
    return false;
}

// The code points of clean text, or nothing for text that is not.
std::optional<std::u32string> CleanCodePoints(std::string_view text) {
    std::u32string codePoints;
    if (!DecodeUtf8(text, &codePoints)) {
        return std::nullopt;
    }
    for (const char32_t c : codePoints) {
        if (c < 0x20 || c == 0x7F) {
            return std::nullopt;
        }
    }
    return codePoints;
}

}  // namespace

bool IsPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("\\/:") == std::string_view::npos;
}

bool IsCleanText(std::string_view text) {
    return CleanCodePoints(text).has_value();
}

bool IsUsableInstallerName(std::string_view name) {
    const bool inTransfer = name.size() >= kTransferSuffix.size() &&
                            name.substr(name.size() - kTransferSuffix.size()) == kTransferSuffix;
    if (!IsPlainFileName(name) || name == kListFileName || name == kListSignatureFileName ||
        name == kLockFileName || name == kShowRequestFileName || inTransfer) {
        return false;
    }
    const std::optional<std::u32string> codePoints = CleanCodePoints(name);
    const char last = name.back();
    return codePoints && last != ' ' && last != '.' && !HoldsFormatCharacter(*codePoints) &&
           IsComposedText(name);
}

std::string LookAlikeKey(std::string_view name) {
    return LookAlikeForm(name);
}
