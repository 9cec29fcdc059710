/*
 * Counts tray icons by walking the window tree of one X display connection. A docked icon is a
 * viewable window carrying _XEMBED_INFO whose parent is not the root. TrayHostRunning checks who
 * owns the tray selection of screen 0, and DockedIcons syncs first so the walk sees the server's
 * current state.
 */
#include "bench/app/tray_watch.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace vantric::bench {
namespace {

// Errors of windows that vanish while the tree is walked are expected.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// Reads at most two longs only to learn the type; a type of None means the property is absent.
bool HasProperty(Display* display, Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int rc = XGetWindowProperty(display, window, property, 0, 2, False, AnyPropertyType, &type, &format, &count,
                                      &after, &data);
    if (data) XFree(data);
    return rc == Success && type != None;
}

// Counts the viewable XEmbed clients below `window` (not counting those directly on the root).
int CountDocked(Display* display, Window window, Window root, Atom xembedInfo) {
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &rootReturn, &parent, &children, &count)) return 0;
    int docked = 0;
    for (unsigned int i = 0; i < count; ++i) {
        const Window child = children[i];
        XWindowAttributes attributes;
        // Skipping direct children of the root leaves out top-level windows that carry the
        // property, such as an icon the host has not yet taken in.
        if (window != root && XGetWindowAttributes(display, child, &attributes) && attributes.map_state == IsViewable &&
            HasProperty(display, child, xembedInfo)) {
            ++docked;
        }
        // Recurses into every child, viewable or not, so icons nested at any depth inside the host
        // are counted.
        docked += CountDocked(display, child, root, xembedInfo);
    }
    if (children) XFree(children);
    return docked;
}

}  // namespace

TrayWatch::TrayWatch(const std::string& display) {
    // The handler is process-wide and is set before the display is opened, so queries on windows
    // that vanish fail and count as zero instead of ending the process.
    XSetErrorHandler(IgnoreXError);
    display_ = XOpenDisplay(display.c_str());
}

TrayWatch::~TrayWatch() {
    if (display_) XCloseDisplay(display_);
}

bool TrayWatch::TrayHostRunning() {
    const Atom selection = XInternAtom(display_, "_NET_SYSTEM_TRAY_S0", False);
    return XGetSelectionOwner(display_, selection) != None;
}

int TrayWatch::DockedIcons() {
    const Window root = DefaultRootWindow(display_);
    const Atom xembedInfo = XInternAtom(display_, "_XEMBED_INFO", False);
    XSync(display_, False);
    return CountDocked(display_, root, root, xembedInfo);
}

}  // namespace vantric::bench
