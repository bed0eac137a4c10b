// The resource registry, and the icons and strings loaded from it.
#include "windowing/resources.h"

#include <QIcon>
#include <QPixmap>
#include <QString>
#include <cstring>
#include <map>
#include <vector>

#include "system/translate.h"
#include "windowing/dialog_template.h"
#include "windowing/icon_handle.h"
#include "windowing/paint.h"

namespace {

// Keeps the registered resource sets and finds dialogs, strings and icons in them by number,
// newest set first. The list is created on first use, so a static initialiser in another source
// file can register a set whatever the order of initialisation. LoadIconA turns an icon resource
// into a cached handle, while LoadStringA copies translated text into the caller's buffer.
std::vector<const ResourceSet*>& ResourceSets() {
    static std::vector<const ResourceSet*> sets;
    return sets;
}

}  // namespace

bool RegisterResourceSet(const ResourceSet* resources) {
    // Only the pointer is kept, so the set must outlive every lookup. Registering A and then B
    // gives B, A: an id present in both resolves to B's entry.
    ResourceSets().insert(ResourceSets().begin(), resources);
    return true;
}

const DialogTemplate* FindDialogTemplate(UINT id) {
    for (const ResourceSet* set : ResourceSets()) {
        for (int i = 0; i < set->dialogCount; ++i) {
            if (set->dialogs[i]->id == id) {
                return set->dialogs[i];
            }
        }
    }
    return nullptr;
}

const char* FindStringResource(UINT id) {
    for (const ResourceSet* set : ResourceSets()) {
        for (int i = 0; i < set->stringCount; ++i) {
            if (set->strings[i].id == id) {
                return set->strings[i].text;
            }
        }
    }
    return nullptr;
}

const IconResource* FindIconResource(UINT id) {
    for (const ResourceSet* set : ResourceSets()) {
        for (int i = 0; i < set->iconCount; ++i) {
            if (set->icons[i].id == id) {
                return &set->icons[i];
            }
        }
    }
    return nullptr;
}

HINSTANCE AfxGetInstanceHandle() {
    // Just a unique non-null address; the loading calls here ignore the instance they are given.
    static int instance;
    return &instance;
}

HICON LoadIconA(HINSTANCE, const char* name) {
    // The pointer is a number packed by MAKEINTRESOURCEA and is never read as text.
    auto id = static_cast<UINT>(reinterpret_cast<std::uintptr_t>(name));
    // Shared icons: never freed, and the table is never destroyed either, so they stay reachable
    // until the process ends.
    static auto& loaded = *new std::map<UINT, HICON__*>;
    // Once loaded, an icon stays the same even if a later set brings the same id. A missing id is
    // not cached, so a later set can still supply it.
    if (auto it = loaded.find(id); it != loaded.end()) {
        return it->second;
    }
    const IconResource* resource = FindIconResource(id);
    if (resource == nullptr) {
        return nullptr;
    }
    auto* icon = new HICON__;
    // A title bar's icon is the small size, up to three times as large on a dense screen.
    const int smallMost = 3 * GetSystemMetrics(SM_CXSMICON);
    // With a small size of 16 the limit is 48: a 48 × 48 image joins both icons, a 64 × 64 one
    // only the full icon.
    auto add = [&](const QPixmap& image) {
        icon->icon.addPixmap(image);
        if (image.width() <= smallMost && image.height() <= smallMost) {
            icon->smallIcon.addPixmap(image);
        }
    };
    icon->image32 = QPixmap(resource->image32);
    add(icon->image32);
    if (resource->image16 != nullptr) {
        add(QPixmap(resource->image16));
    }
    for (int i = 0; i < resource->largeImageCount; ++i) {
        add(QPixmap(QString::fromLatin1(resource->largeImages[i])));
    }
    loaded.emplace(id, icon);
    return icon;
}

int LoadStringA(HINSTANCE, UINT id, char* buffer, int bufferMax) {
    const char* text = Translated(FindStringResource(id));
    if (buffer == nullptr || bufferMax <= 0) {
        return 0;
    }
    if (text == nullptr) {
        buffer[0] = '\0';
        return 0;
    }
    int length = static_cast<int>(std::strlen(text));
    // Leaves room for the terminator: ten bytes of text in a buffer of 8 are cut to 7, and 7 is
    // returned.
    if (length > bufferMax - 1) {
        length = bufferMax - 1;
    }
    std::memcpy(buffer, text, static_cast<std::size_t>(length));
    buffer[length] = '\0';
    return length;
}
