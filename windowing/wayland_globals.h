// What the Wayland compositor the program runs on offers, asked on a connection of its own.
#pragma once

// True when the compositor named by WAYLAND_DISPLAY announces the global `interfaceName`; false
// when it does not or cannot be reached. Asked once per name, and remembered.
bool CompositorOffers(const char* interfaceName);
