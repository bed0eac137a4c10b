/*
 * Turns a launcher's start id into an activation request on the xcb connection Qt already holds.
 * The time is parsed first; without one, nothing is sent. Otherwise the same time goes out twice,
 * as a property on the window and then in a message to the root window. A true result means the
 * request was sent, not that the window manager granted it.
 */
#include "windowing/x11_activation.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <cstdlib>
#include <cstring>

namespace {

// Waits for the server's reply, which the caller of xcb must free; a failed request yields
// XCB_ATOM_NONE.
xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    xcb_atom_t atom = XCB_ATOM_NONE;
    if (reply != nullptr) {
        atom = reply->atom;
    }
    std::free(reply);
    return atom;
}

}  // namespace

std::optional<std::uint32_t> StartIdTime(const std::string& startId) {
    // The last mark counts: "a_TIME5_TIME42" gives 42.
    const std::size_t mark = startId.rfind("_TIME");
    if (mark == std::string::npos) {
        return std::nullopt;
    }
    const std::string digits = startId.substr(mark + 5);
    // Ten digits at most, so std::stoull cannot overflow and throw.
    if (digits.empty() || digits.size() > 10 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const unsigned long long time = std::stoull(digits);
    // Ten digits can still exceed 32 bits: 4294967296 would be cast to 0.
    if (time == 0 || time > 0xffffffffULL) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(time);
}

bool ActivateWithStartId(QWidget* window, const std::string& startId) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    const std::optional<std::uint32_t> time = StartIdTime(startId);
    if (x11 == nullptr || window == nullptr || !time) {
        return false;
    }
    xcb_connection_t* connection = x11->connection();
    // winId() creates the native window if there is none yet.
    const auto id = static_cast<xcb_window_t>(window->winId());
    // The window's own user time first: managers compare it with the focused window's.
    const xcb_atom_t userTime = Atom(connection, "_NET_WM_USER_TIME");
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, userTime, XCB_ATOM_CARDINAL, 32, 1,
                        &*time);
    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = id;
    request.type = Atom(connection, "_NET_ACTIVE_WINDOW");
    request.data.data32[0] = 1;  // from an application
    request.data.data32[1] = *time;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&request));
    // xcb buffers requests; unflushed, these could sit unsent.
    xcb_flush(connection);
    return true;
}
