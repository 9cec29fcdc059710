/*
 * Each call opens its own X connection, sends one input through the XTest helpers and closes the
 * connection; false only when the display cannot be opened.
 */
#include "tests/projector/person_input.h"

#include <X11/Xlib.h>

#include "tests/support/x11/x_test_client.h"

namespace vantric::test {

bool PressKeyOn(const std::string& display, const char* keysym) {
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) return false;
    PressKey(connection, XStringToKeysym(keysym));
    XCloseDisplay(connection);
    return true;
}

bool ClickOn(const std::string& display, int x, int y) {
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) return false;
    ClickAt(connection, x, y);
    XCloseDisplay(connection);
    return true;
}

}  // namespace vantric::test
