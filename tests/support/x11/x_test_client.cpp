/*
 * Test helpers for the shared Xvfb display: they read a selection and its target list, define and
 * delete RandR monitors, and fake key presses and clicks with XTest. The selection and monitor
 * helpers each open a short-lived DisplayHandle, whose construction installs a handler that
 * ignores every X error, while the input helpers use a display the caller passes in. Each helper
 * ends by calling XSync or by waiting for the server's reply, so its effect is in place when it
 * returns.
 */
#include "tests/support/x11/x_test_client.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
#include <poll.h>

#include <chrono>

#include "tests/support/x11/xvfb_display.h"

namespace vantric::test {
namespace {

// Replaces Xlib's default error handler, which would end the test process on any X error.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

struct DisplayHandle {
    // The comma operator installs the handler before the connection opens; the handler is
    // process-wide and stays after the handle is gone.
    Display* display = (XSetErrorHandler(IgnoreXError), XOpenDisplay(SharedXvfbDisplay().c_str()));
    ~DisplayHandle() {
        if (display) XCloseDisplay(display);
    }
};

// Asks the selection owner to convert into a property on a throwaway 1x1 window, then polls for
// SelectionNotify for up to 5 seconds; nullopt on timeout, on a refusal (property None) or when
// the property cannot be read.
std::optional<std::vector<unsigned char>> Convert(Display* display, const std::string& selection,
                                                  const std::string& target, Atom& type, int& format,
                                                  unsigned long& items) {
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom property = XInternAtom(display, "TEST_SELECTION", False);
    XConvertSelection(display, XInternAtom(display, selection.c_str(), False),
                      XInternAtom(display, target.c_str(), False), property, window, CurrentTime);
    XFlush(display);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::optional<std::vector<unsigned char>> result;
    for (;;) {
        XEvent event;
        if (XCheckTypedWindowEvent(display, window, SelectionNotify, &event)) {
            if (event.xselection.property != None) {
                unsigned long after = 0;
                unsigned char* data = nullptr;
                // Reads up to 1<<24 32-bit units and deletes the property afterwards; format-32
                // items take sizeof(long) bytes each in Xlib's buffer, so 3 atoms on a 64-bit host
                // give 24 bytes.
                if (XGetWindowProperty(display, window, property, 0, 1 << 24, True, AnyPropertyType, &type, &format,
                                       &items, &after, &data) == Success) {
                    const size_t unit = format == 32 ? sizeof(long) : static_cast<size_t>(format / 8);
                    result.emplace(data, data + items * unit);
                    if (data) XFree(data);
                }
            }
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) break;
        pollfd poller{ConnectionNumber(display), POLLIN, 0};
        poll(&poller, 1, 20);
    }
    // The helper window is destroyed on every path, including a timeout.
    XDestroyWindow(display, window);
    return result;
}

}  // namespace

std::optional<std::string> ReadSelection(const std::string& selection, const std::string& target) {
    DisplayHandle handle;
    if (!handle.display) return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    const auto bytes = Convert(handle.display, selection, target, type, format, items);
    if (!bytes) return std::nullopt;
    // The property's raw bytes become the string unchanged, whatever type or format came back.
    return std::string(bytes->begin(), bytes->end());
}

std::vector<std::string> ReadSelectionTargets(const std::string& selection) {
    DisplayHandle handle;
    std::vector<std::string> names;
    if (!handle.display) return names;
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    const auto bytes = Convert(handle.display, selection, "TARGETS", type, format, items);
    // TARGETS answers with a list of atoms, so any other format gives an empty list; the bytes are
    // then read as long-sized Atoms, matching Xlib's storage.
    if (!bytes || format != 32) return names;
    const auto* atoms = reinterpret_cast<const Atom*>(bytes->data());
    for (unsigned long i = 0; i < items; ++i) {
        char* name = XGetAtomName(handle.display, atoms[i]);
        // An atom without a name becomes an empty string, so the list keeps one entry per atom.
        names.emplace_back(name ? name : "");
        if (name) XFree(name);
    }
    return names;
}

bool DefineMonitors(const std::vector<TestMonitor>& monitors) {
    DisplayHandle handle;
    Display* display = handle.display;
    if (!display) return false;
    const Window root = DefaultRootWindow(display);
    XRRScreenResources* resources = XRRGetScreenResources(display, root);
    // Every monitor defined with an output is tied to the first output; with no outputs, the
    // function fails before defining any monitor.
    if (!resources || resources->noutput < 1) return false;
    RROutput output = resources->outputs[0];
    for (const auto& monitor : monitors) {
        // Allocates room for one output or none; the physical size is set to a quarter of the
        // pixel size, so 1920x1080 gives 480x270 mm.
        XRRMonitorInfo* info = XRRAllocateMonitor(display, monitor.withOutput ? 1 : 0);
        info->name = XInternAtom(display, monitor.name.c_str(), False);
        info->x = monitor.x;
        info->y = monitor.y;
        info->width = monitor.width;
        info->height = monitor.height;
        info->mwidth = monitor.width / 4;
        info->mheight = monitor.height / 4;
        if (monitor.withOutput) info->outputs[0] = output;
        XRRSetMonitor(display, root, info);
        XRRFreeMonitors(info);
    }
    XRRFreeScreenResources(resources);
    XSync(display, False);
    int count = 0;
    // Success means that the number of active monitors equals the number requested; the names are
    // not checked one by one.
    XRRMonitorInfo* listed = XRRGetMonitors(display, root, True, &count);
    if (listed) XRRFreeMonitors(listed);
    return count == static_cast<int>(monitors.size());
}

void DeleteMonitors(const std::vector<std::string>& names) {
    DisplayHandle handle;
    if (!handle.display) return;
    for (const auto& name : names) {
        // A name the server does not know causes an X error, which IgnoreXError discards.
        XRRDeleteMonitor(handle.display, DefaultRootWindow(handle.display),
                         XInternAtom(handle.display, name.c_str(), False));
    }
    XSync(handle.display, False);
}

void PressCapsLock(Display* display) { PressKey(display, XK_Caps_Lock); }

void PressKey(Display* display, KeySym keysym) {
    // The keysym is looked up in this client's keyboard map and yields 0 when no key produces it.
    const KeyCode key = XKeysymToKeycode(display, keysym);
    // Press and release are sent back to back, so a lock key toggles once per call, and XSync
    // waits until the server has processed both.
    XTestFakeKeyEvent(display, key, True, CurrentTime);
    XTestFakeKeyEvent(display, key, False, CurrentTime);
    XSync(display, False);
}

void ClickAt(Display* display, int x, int y) {
    XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
    // Button 1 is pressed and released at the position the pointer was just moved to.
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
}

std::pair<int, int> PointerPosition(Display* display) {
    Window root = 0;
    Window child = 0;
    int x = -1;
    int y = -1;
    int windowX = 0;
    int windowY = 0;
    unsigned int mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &windowX, &windowY, &mask);
    return {x, y};
}

bool CapsLocked(Display* display) {
    XkbStateRec state{};
    XkbGetState(display, XkbUseCoreKbd, &state);
    // True when the Lock modifier is locked in the core keyboard's XKB state, as a Caps Lock press
    // leaves it.
    return (state.locked_mods & LockMask) != 0;
}

}  // namespace vantric::test
