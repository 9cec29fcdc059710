// gtest comes before the X headers, whose macros (None, Bool, ...) it would trip over.
#include <gtest/gtest.h>

#include "tests/support/x11/event_window.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include "tests/support/x11/xvfb_display.h"

namespace vantric::test {

// Keysyms 0x01000000 to 0x0110FFFF carry a code point plus 0x01000000, so 0x010020AC gives U+20AC;
// printable ASCII and Latin-1 keysyms equal their code point, and anything else, including 0x7F to
// 0x9F, yields 0.
char32_t KeysymCharacter(KeySym keysym) {
    if (keysym >= 0x01000000 && keysym <= 0x0110FFFF) return static_cast<char32_t>(keysym - 0x01000000);
    if ((keysym >= 0x20 && keysym < 0x7F) || (keysym >= 0xA0 && keysym <= 0xFF)) return static_cast<char32_t>(keysym);
    return 0;
}

// Group 0, level 0 gives the unshifted symbol; NoSymbol comes back when the display cannot be
// opened.
KeySym CurrentKeysym(unsigned keycode) {
    Display* display = XOpenDisplay(SharedXvfbDisplay().c_str());
    if (!display) return NoSymbol;
    const KeySym keysym = XkbKeycodeToKeysym(display, static_cast<KeyCode>(keycode), 0, 0);
    XCloseDisplay(display);
    return keysym;
}

EventWindow::EventWindow(int x, int y, int width, int height, const std::string& displayName) {
    // Xlib threading is switched on before the display opens so that XLockDisplay in Run and
    // PointerPosition can serialize the two threads sharing display_.
    XInitThreads();
    display_ = XOpenDisplay((displayName.empty() ? SharedXvfbDisplay() : displayName).c_str());
    if (!display_) {
        // The object then keeps a null display: no window or thread exists, and the destructor
        // does nothing.
        ADD_FAILURE() << "cannot open the test display";
        return;
    }
    XSetWindowAttributes attributes{};
    // Override-redirect keeps a window manager from moving or decorating the window, so it covers
    // exactly the area given.
    attributes.override_redirect = True;
    attributes.event_mask =
        KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | StructureNotifyMask;
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), x, y, width, height, 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
    // Waiting for MapNotify lets input focus be set on a window that is already viewable; X
    // refuses focus on an unmapped one.
    XMapRaised(display_, window_);
    XEvent event;
    do {
        XWindowEvent(display_, window_, StructureNotifyMask, &event);
    } while (event.type != MapNotify);
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XSync(display_, False);
    // The reader thread starts only after all setup calls on display_ have returned, so they never
    // interleave with its event drain.
    thread_ = std::thread([this] { Run(); });
}

EventWindow::~EventWindow() {
    if (!display_) return;
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex that Run checks it under; the join then waits at most for the
        // pending events plus one 20 ms poll.
        stopping_ = true;
    }
    thread_.join();
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
}

void EventWindow::Run() {
    // Each round checks stopping_, drains all queued events under the display lock, then releases
    // the lock and sleeps in poll until the connection has data or 20 ms pass.
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
        }
        XLockDisplay(display_);
        while (XPending(display_)) {
            XEvent event;
            XNextEvent(display_, &event);
            RecordedEvent recorded;
            recorded.type = event.type;
            switch (event.type) {
                // Keyboard remappings refresh this client's cached map and are not recorded, and
                // the default branch skips every other event type the same way.
                case MappingNotify: XRefreshKeyboardMapping(&event.xmapping); continue;
                case KeyPress:
                case KeyRelease: {
                    // Index 0 gives the unshifted symbol, while XLookupString applies the event's
                    // modifier state to produce `typed`.
                    recorded.keysym = XLookupKeysym(&event.xkey, 0);
                    recorded.keycode = event.xkey.keycode;
                    char text[16];
                    KeySym typed = NoSymbol;
                    XLookupString(&event.xkey, text, sizeof text, &typed, nullptr);
                    recorded.typed = typed;
                    recorded.rootX = event.xkey.x_root;
                    recorded.rootY = event.xkey.y_root;
                    break;
                }
                case ButtonPress:
                case ButtonRelease:
                    recorded.button = event.xbutton.button;
                    recorded.rootX = event.xbutton.x_root;
                    recorded.rootY = event.xbutton.y_root;
                    break;
                case MotionNotify:
                    recorded.rootX = event.xmotion.x_root;
                    recorded.rootY = event.xmotion.y_root;
                    break;
                default: continue;
            }
            std::lock_guard lock(mutex_);
            events_.push_back(recorded);
            // Each recorded event wakes WaitFor, which reruns its predicate over the whole list.
            changed_.notify_all();
        }
        XUnlockDisplay(display_);
        pollfd poller{ConnectionNumber(display_), POLLIN, 0};
        poll(&poller, 1, 20);
    }
}

bool EventWindow::WaitFor(const std::function<bool(const std::vector<RecordedEvent>&)>& done,
                          std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate is checked before the first wait, so events already recorded can satisfy it at
    // once; call Clear first to wait only for new ones.
    return changed_.wait_for(lock, timeout, [&] { return done(events_); });
}

std::vector<RecordedEvent> EventWindow::Events() {
    std::lock_guard lock(mutex_);
    // Returns a copy that the caller can read while the thread keeps appending.
    return events_;
}

void EventWindow::Clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
}

std::pair<int, int> EventWindow::PointerPosition() {
    // The display lock keeps this round trip from interleaving with the reader thread's use of the
    // same connection.
    XLockDisplay(display_);
    Window root = None, child = None;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned mask = 0;
    XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &rootX, &rootY, &winX, &winY, &mask);
    XUnlockDisplay(display_);
    return {rootX, rootY};
}

}  // namespace vantric::test
