#include "platform/x11/session_desktop.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <vector>

#include "base/log.h"
#include "platform/x11/x11_connection.h"

namespace vantric::platform::x11 {
namespace {

// Xlib keeps one authorization for the next connection in process-wide state: each open
// sets it, connects and clears it under this lock.
std::mutex gAuthorizationLock;

// _NET_MOVERESIZE_WINDOW flags: north-west gravity, x and y given, sent by a tool.
constexpr long kMoveFlags = NorthWestGravity | (1L << 8) | (1L << 9) | (2L << 12);

void OnConnectionLost(Display*, void* state) { static_cast<std::atomic<bool>*>(state)->store(true); }

// Xlib's default I/O error handler ends the process itself. This one only reports, so the
// decision falls to each connection's exit handler: the default one still ends the process
// for other connections, ours marks the connection lost.
int ReportBrokenConnection(Display* display) {
    VLOG_WARN("x11", "the connection to X display \"%s\" broke", DisplayString(display));
    return 0;
}

void InstallBrokenConnectionHandler() {
    static std::once_flag once;
    std::call_once(once, [] { XSetIOErrorHandler(ReportBrokenConnection); });
}

// The 32-bit items of a property (XIDs and atoms come back as longs); empty when unset.
std::vector<unsigned long> ReadLongs(Display* display, Window window, Atom property, Atom type) {
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actualType, &format, &count, &after,
                           &data) == Success &&
        data) {
        if (actualType == type && format == 32) {
            const auto* items = reinterpret_cast<const unsigned long*>(data);
            out.assign(items, items + count);
        }
        XFree(data);
    }
    return out;
}

bool Contains(const std::vector<unsigned long>& items, Atom atom) {
    return std::find(items.begin(), items.end(), atom) != items.end();
}

// The child of the root that holds `window` (its frame under a reparenting manager).
std::optional<Window> TopLevelOf(Display* display, Window window) {
    const Window root = DefaultRootWindow(display);
    for (;;) {
        Window rootOut = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, window, &rootOut, &parent, &children, &count)) return std::nullopt;
        if (children) XFree(children);
        if (parent == root || parent == None) return window;
        window = parent;
    }
}

}  // namespace

std::unique_ptr<SessionDesktop> SessionDesktop::Open(const std::string& displayName,
                                                     const std::optional<XAuthorization>& authorization,
                                                     std::string& error) {
    InitialiseXlib();
    InstallBrokenConnectionHandler();
    Display* display = nullptr;
    {
        std::lock_guard guard(gAuthorizationLock);
        if (authorization) {
            XSetAuthorization(
                const_cast<char*>(authorization->name.data()), static_cast<int>(authorization->name.size()),
                const_cast<char*>(authorization->data.data()), static_cast<int>(authorization->data.size()));
        }
        display = XOpenDisplay(displayName.c_str());
        if (authorization) XSetAuthorization(nullptr, 0, nullptr, 0);
    }
    if (!display) {
        error = "cannot open X display \"" + displayName + "\"";
        return nullptr;
    }
    auto state = std::make_unique<ConnectionState>();
    XSetIOErrorExitHandler(display, OnConnectionLost, &state->lost);
    return std::unique_ptr<SessionDesktop>(new SessionDesktop(display, std::move(state)));
}

SessionDesktop::SessionDesktop(_XDisplay* display, std::unique_ptr<ConnectionState> state)
    : display_(display), state_(std::move(state)) {}

SessionDesktop::~SessionDesktop() { XCloseDisplay(display_); }

bool SessionDesktop::Usable() const { return !state_->lost.load(); }

std::optional<bool> SessionDesktop::CapsLockOn() {
    std::lock_guard guard(lock_);
    if (!Usable()) return std::nullopt;
    XkbStateRec state{};
    if (XkbGetState(display_, XkbUseCoreKbd, &state) != Success || !Usable()) return std::nullopt;
    return (state.locked_mods & LockMask) != 0;
}

WindowMove SessionDesktop::MoveActiveWindowBy(int dx, int dy) {
    std::lock_guard guard(lock_);
    if (!Usable()) return WindowMove::Failed;
    Display* display = display_;
    const Window root = DefaultRootWindow(display);
    X11ErrorTrap trap(display);

    const std::vector<unsigned long> active =
        ReadLongs(display, root, XInternAtom(display, "_NET_ACTIVE_WINDOW", False), XA_WINDOW);
    if (active.empty() || active[0] == None) return Usable() ? WindowMove::NoActiveWindow : WindowMove::Failed;
    const Window window = active[0];

    const std::vector<unsigned long> states =
        ReadLongs(display, window, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM);
    if (Contains(states, XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False)) &&
        Contains(states, XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False))) {
        return WindowMove::Maximized;
    }

    const std::optional<Window> topLevel = TopLevelOf(display, window);
    Window rootOut = None;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (!topLevel || !XGetGeometry(display, *topLevel, &rootOut, &x, &y, &width, &height, &border, &depth)) {
        trap.Finish();
        return Usable() ? WindowMove::NoActiveWindow : WindowMove::Failed;
    }

    const Atom moveResize = XInternAtom(display, "_NET_MOVERESIZE_WINDOW", False);
    if (Contains(ReadLongs(display, root, XInternAtom(display, "_NET_SUPPORTED", False), XA_ATOM), moveResize)) {
        // A managed window is moved by its manager; a request on the frame would only be
        // redirected to it.
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = moveResize;
        event.xclient.format = 32;
        event.xclient.data.l[0] = kMoveFlags;
        event.xclient.data.l[1] = x + dx;
        event.xclient.data.l[2] = y + dy;
        XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    } else {
        XMoveWindow(display, *topLevel, x + dx, y + dy);
    }
    if (trap.Finish() != 0 || !Usable()) return WindowMove::Failed;
    return WindowMove::Moved;
}

}  // namespace vantric::platform::x11
