/*
 * Walks a test X server's window tree to find other programs' windows by title or by WM_CLASS,
 * then drives them with XTest pointer and key events, a WM_DELETE_WINDOW client message and image
 * reads. Each lookup starts at the root and recurses through XQueryTree, keeping the viewable
 * windows its predicate accepts and still descending into every child. Calls that touch windows
 * which may vanish keep a VanishedWindowTrap alive for their whole body, so a request about a
 * closed window fails inside that call. TypeKey and TakeScreenPicture only use the keyboard or the
 * root window and open no trap.
 */
#include "tests/support/x11/x_windows.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "platform/x11/x11_connection.h"
#include "tests/support/wait_until.h"

namespace vantric::test {
namespace {

// The windows walked here belong to other programs, which may destroy them at any moment: a
// request about a window that is gone fails inside the trap instead of ending the process.
class VanishedWindowTrap {
public:
    // Members are built in declaration order, so ready_ runs InitialiseXlib before trap_ is
    // constructed, whatever order an initializer list would name them in.
    explicit VanishedWindowTrap(Display* display) : trap_(display) {}

private:
    // The traps need the project's Xlib error handler in place before they open.
    struct XlibReady {
        XlibReady() { platform::x11::InitialiseXlib(); }
    } ready_;
    // Lives as long as the enclosing VanishedWindowTrap, so it covers every request made while
    // that object is in scope.
    platform::x11::X11ErrorTrap trap_;
};

// Asks for at most 1024 32-bit units (4096 bytes) of the property, of type `type` only; nullopt
// when the request fails or returns no data, and a longer value comes back cut short.
std::optional<std::string> TextProperty(Display* display, Window window, const char* name, Atom type) {
    Atom actualType = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False, type, &actualType,
                           &format, &items, &after, &data) != Success ||
        !data)
        return std::nullopt;
    // items counts elements of `format` bits; for the 8-bit title properties read here it is the
    // byte count, so no terminator is needed.
    std::string text(reinterpret_cast<char*>(data), items);
    XFree(data);
    return text;
}

// IsViewable requires the window and all its ancestors to be mapped; a window that is gone fails
// XGetWindowAttributes and counts as not mapped.
bool Mapped(Display* display, Window window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// Depth-first walk: each child is tested and then descended into whether it matched or not, so the
// results list parents before their descendants and siblings in XQueryTree's bottom-to-top
// stacking order.
template <typename Match>
void Collect(Display* display, Window window, const Match& match, std::vector<Window>& found) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // A window destroyed during the walk makes XQueryTree fail, and its whole subtree is skipped.
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return;
    for (unsigned int i = 0; i < count; ++i) {
        if (Mapped(display, children[i]) && match(children[i])) found.push_back(children[i]);
        Collect(display, children[i], match, found);
    }
    if (children) XFree(children);
}

}  // namespace

// Titles are compared whole and case-sensitively; when _NET_WM_NAME exists it alone decides, so a
// matching WM_NAME beside a different _NET_WM_NAME is not found.
std::vector<Window> WindowsNamed(Display* display, const std::string& title) {
    const VanishedWindowTrap trap(display);
    std::vector<Window> found;
    // Interned once here rather than for every window the predicate visits.
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Collect(
        display, DefaultRootWindow(display),
        [&](Window w) {
            std::optional<std::string> name = TextProperty(display, w, "_NET_WM_NAME", utf8);
            if (!name) name = TextProperty(display, w, "WM_NAME", XA_STRING);
            return name && *name == title;
        },
        found);
    return found;
}

Window WindowNamed(Display* display, const std::string& title) {
    const std::vector<Window> found = WindowsNamed(display, title);
    // With several matches, the first one found by the depth-first walk is returned.
    return found.empty() ? 0 : found.front();
}

Window WaitForWindowNamed(Display* display, const std::string& title, std::chrono::milliseconds timeout) {
    Window window = 0;
    // The assignment in the predicate keeps the last lookup's result, which is still 0 when the
    // wait ends without a match.
    WaitUntil([&] { return (window = WindowNamed(display, title)) != 0; }, timeout);
    return window;
}

// Compares every pixel with the top-left one and stops at the first difference, so a window filled
// with a single colour, however it was drawn, counts as unpainted.
bool Painted(Display* display, Window window) {
    const VanishedWindowTrap trap(display);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return false;
    // Xlib makes XGetImage fail when the rectangle is not wholly on screen; the error stays inside
    // the trap and the null image yields false.
    XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return false;
    const unsigned long first = XGetPixel(image, 0, 0);
    bool painted = false;
    for (int y = 0; y < attributes.height && !painted; ++y)
        for (int x = 0; x < attributes.width && !painted; ++x) painted = XGetPixel(image, x, y) != first;
    XDestroyImage(image);
    return painted;
}

// Either half of WM_CLASS may match; a window whose instance and class both equal `name` is still
// listed only once.
std::vector<Window> WindowsOfClass(Display* display, const std::string& name) {
    const VanishedWindowTrap trap(display);
    std::vector<Window> found;
    Collect(
        display, DefaultRootWindow(display),
        [&](Window w) {
            XClassHint hint{};
            // Fails for a window without WM_CLASS or one that is gone; no strings are allocated
            // then.
            if (!XGetClassHint(display, w, &hint)) return false;
            const bool match = (hint.res_name && name == hint.res_name) || (hint.res_class && name == hint.res_class);
            // Both strings are freed after the comparison, whether or not they matched.
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
            return match;
        },
        found);
    return found;
}

// Reports the immediate parent, which under a reparenting window manager is the frame rather than
// the root.
Window ParentOf(Display* display, Window window) {
    const VanishedWindowTrap trap(display);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    return parent;
}

void ClickInWindow(Display* display, Window window, int x, int y, unsigned button) {
    const VanishedWindowTrap trap(display);
    int rootX = 0;
    int rootY = 0;
    Window child = 0;
    // Coordinates are relative to the window: (10, 20) in a window whose origin sits at root (100,
    // 50) moves the pointer to (110, 70).
    if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY, &child)) return;
    // The server hands the motion, the press and the release to the window in this order.
    XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, CurrentTime);
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    XTestFakeButtonEvent(display, button, False, CurrentTime);
    // Waits until the server has processed the three events, so the caller sees their effects
    // before its next request.
    XSync(display, False);
}

// Sends the keycode the current mapping gives the keysym, with no modifier pressed around it.
void TypeKey(Display* display, unsigned long keysym) {
    const KeyCode key = XKeysymToKeycode(display, keysym);
    XTestFakeKeyEvent(display, key, True, CurrentTime);
    XTestFakeKeyEvent(display, key, False, CurrentTime);
    XSync(display, False);
}

// An empty event mask sends the message to the client that created the window, as a window
// manager's close request reaches its program.
void AskToClose(Display* display, Window window) {
    const VanishedWindowTrap trap(display);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    // The second data word is the timestamp the message carries.
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
}

// Unpacks each pixel with blue in the low byte, green next and red in the third byte, the 24-bit
// layout of the tests' Xvfb screens; alpha is always 0xFF. For example, pixel 0x00FF8040 becomes
// bytes 0x40, 0x80, 0xFF, 0xFF.
std::optional<ScreenPicture> TakeScreenPicture(Display* display) {
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, root, &attributes)) return std::nullopt;
    XImage* image = XGetImage(display, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    ScreenPicture picture;
    picture.width = attributes.width;
    picture.height = attributes.height;
    // Computed in size_t: 3840 × 1080 × 4 is 16,588,800 bytes.
    picture.bgra.resize(static_cast<size_t>(picture.width) * picture.height * 4);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            unsigned char* out = &picture.bgra[(static_cast<size_t>(y) * picture.width + x) * 4];
            out[0] = pixel & 0xFF;
            out[1] = (pixel >> 8) & 0xFF;
            out[2] = (pixel >> 16) & 0xFF;
            out[3] = 0xFF;
        }
    }
    XDestroyImage(image);
    return picture;
}

}  // namespace vantric::test
