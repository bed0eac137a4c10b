// The program's resources: the registry of resource sets (dialog templates, the string table,
// icons), and the calls that load from it by number.
#pragma once

#include <cstdint>

#include "system/types.h"
#include "windowing/win_types.h"

struct DialogTemplate;

struct StringResource {
    UINT id;
    const char* text;
};

// An icon with its two drawn images, as XPM, and larger images for window systems that show
// more (Qt resource paths of PNG files; none when `largeImageCount` is 0).
struct IconResource {
    UINT id;
    const char* const* image32;
    const char* const* image16;
    const char* const* largeImages = nullptr;
    int largeImageCount = 0;
};

struct ResourceSet {
    const DialogTemplate* const* dialogs;
    int dialogCount;
    const StringResource* strings;
    int stringCount;
    const IconResource* icons;
    int iconCount;
};

// Adds a set of resources; later sets are searched first. Always returns true (for use in a
// static initialiser).
bool RegisterResourceSet(const ResourceSet* resources);
const DialogTemplate* FindDialogTemplate(UINT id);
const char* FindStringResource(UINT id);
const IconResource* FindIconResource(UINT id);

// Resources, found by number.
inline const char* MAKEINTRESOURCEA(UINT id) {
    return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(id));
}
HINSTANCE AfxGetInstanceHandle();
// The icon with that number (nullptr when there is none); the same handle every time.
HICON LoadIconA(HINSTANCE instance, const char* name);
// Copies string `id` into the buffer (cut to fit); its length, 0 when missing.
int LoadStringA(HINSTANCE instance, UINT id, char* buffer, int bufferMax);
