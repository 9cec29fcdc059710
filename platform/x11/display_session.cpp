/*
 * Decides whether this desktop can be driven, checking in order: Wayland markers in the
 * environment, then a missing DISPLAY, then a connection that will not open, then a server lacking
 * XTest or RandR. The first problem found is returned as text, and none means every check passed.
 */
#include "platform/x11/display_session.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>

#include <cstdlib>
#include <cstring>

#include "platform/x11/x11_connection.h"

namespace vantric::platform::x11 {

std::optional<std::string> DisplaySessionProblem() {
    const char* sessionType = std::getenv("XDG_SESSION_TYPE");
    const char* waylandDisplay = std::getenv("WAYLAND_DISPLAY");
    // Either marker is enough: a session type of "wayland", or a non-empty WAYLAND_DISPLAY
    // whatever the session type says.
    if ((sessionType && std::strcmp(sessionType, "wayland") == 0) || (waylandDisplay && *waylandDisplay)) {
        return std::string("the session runs Wayland; input and capture need an X11 session");
    }
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return std::string("no X11 display (DISPLAY is not set)");

    std::string error;
    auto connection = X11Connection::Open({}, error);
    // The connection's own message becomes the problem text.
    if (!connection) return error;
    int event = 0, firstError = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(connection->display(), &event, &firstError, &major, &minor)) {
        return std::string("the X server offers no XTEST extension");
    }
    if (!XRRQueryExtension(connection->display(), &event, &firstError)) {
        return std::string("the X server offers no RANDR extension");
    }
    return std::nullopt;
}

}  // namespace vantric::platform::x11
