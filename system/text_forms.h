// The Unicode forms of a text, for telling whether two names would look the same to a reader.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// True when the UTF-8 `text` is in Normalization Form C: composed as a keyboard writes it, so no
// second spelling of the same letters hides behind it.
bool IsComposedText(std::string_view text);

// The form two texts share when they would pass for each other: differing only in composition,
// letter case or a compatibility variant (a fullwidth full stop, a no-break space). Compatibility
// folded (NFKC) and case-folded, as UTF-8.
std::string LookAlikeForm(std::string_view text);

// A count of bytes as the user's locale writes it, in decimal units as file managers show them
// ("12.3 MB"; in French "12,3 Mo"); `decimals` places from a kilobyte on, whole bytes below.
std::string LocalDataSize(std::int64_t bytes, int decimals);
