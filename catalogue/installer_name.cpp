#include "catalogue/installer_name.h"

#include "catalogue/game_list.h"
#include "catalogue/stored_files.h"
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

// For clean text only (IsCleanText): well-formed UTF-8.
bool HoldsFormatCharacter(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        if (IsFormatCharacter(c)) {
            return true;
        }
        i += length;
    }
    return false;
}

}  // namespace

bool IsPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("\\/:") == std::string_view::npos;
}

bool IsCleanText(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            if (lead < 0x20 || lead == 0x7F) {
                return false;
            }
            ++i;
            continue;
        }
        // The well-formed sequences: the lead byte fixes the length and the range of the second
        // byte, which is what excludes overlong forms, surrogates and values past U+10FFFF.
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead == 0xE0) {
            length = 3;
            low = 0xA0;
        } else if (lead == 0xED) {
            length = 3;
            high = 0x9F;
        } else if (lead >= 0xE1 && lead <= 0xEF) {
            length = 3;
        } else if (lead == 0xF0) {
            length = 4;
            low = 0x90;
        } else if (lead >= 0xF1 && lead <= 0xF3) {
            length = 4;
        } else if (lead == 0xF4) {
            length = 4;
            high = 0x8F;
        } else {
            return false;
        }
        if (text.size() - i < length) {
            return false;
        }
        const unsigned char second = static_cast<unsigned char>(text[i + 1]);
        if (second < low || second > high) {
            return false;
        }
        for (std::size_t k = 2; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

bool IsUsableInstallerName(std::string_view name) {
    const bool inTransfer = name.size() >= kTransferSuffix.size() &&
                            name.substr(name.size() - kTransferSuffix.size()) == kTransferSuffix;
    if (!IsPlainFileName(name) || !IsCleanText(name) || name == kListFileName ||
        name == kListSignatureFileName || name == kLockFileName || name == kShowRequestFileName ||
        inTransfer) {
        return false;
    }
    const char last = name.back();
    return last != ' ' && last != '.' && !HoldsFormatCharacter(name) && IsComposedText(name);
}

std::string LookAlikeKey(std::string_view name) {
    return CaselessForm(name);
}
