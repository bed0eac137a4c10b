/*
 * Connects to the compositor, collects the interface names its registry announces into a set,
 * disconnects, and answers later queries from that set alone.
 */
#include "windowing/wayland_globals.h"

#include <wayland-client.h>

#include <cstring>
#include <set>
#include <string>

namespace {

void Announced(void* data, wl_registry*, uint32_t, const char* interfaceName, uint32_t) {
    static_cast<std::set<std::string>*>(data)->insert(interfaceName);
}

void Withdrawn(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kListener = {Announced, Withdrawn};

std::set<std::string> Globals() {
    std::set<std::string> globals;
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        return globals;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kListener, &globals);
    // Blocks until the compositor has handled the registry request, by which time the
    // announcements have been delivered to `globals`; without it the set would stay empty.
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return globals;
}

}  // namespace

bool CompositorOffers(const char* interfaceName) {
    // Asked once: the compositor's globals stay for the program's life.
    static const std::set<std::string> globals = Globals();
    return globals.count(interfaceName) != 0;
}
