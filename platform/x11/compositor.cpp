/*
 * Opens a short-lived connection and reports whether any client owns the default screen's
 * _NET_WM_CM_S<n> selection, which compositing managers claim; a display that cannot be opened
 * reads as no compositor.
 */
#include "platform/x11/compositor.h"

#include <X11/Xlib.h>

#include <string>

#include "platform/x11/x11_connection.h"

namespace vantric::platform::x11 {

bool CompositingManagerRunning(std::string_view displayName) {
    std::string error;
    auto connection = X11Connection::Open(displayName, error);
    if (!connection) return false;
    std::lock_guard<std::mutex> hold(connection->lock());
    Display* display = connection->display();
    const std::string selection = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
    const Atom atom = XInternAtom(display, selection.c_str(), False);
    return XGetSelectionOwner(display, atom) != None;
}

}  // namespace vantric::platform::x11
