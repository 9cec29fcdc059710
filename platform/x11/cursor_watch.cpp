/*
 * Watches the pointer over a connection of its own. Open checks for XFixes and asks for
 * cursor-change notices on the root window. Wait blocks until such a notice arrives, the wake
 * descriptor turns readable, or the deadline passes; it only reports a change, and the caller then
 * fetches the picture with CurrentImage. Position reads the pointer's place on demand.
 */
#include "platform/x11/cursor_watch.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>

#include <cerrno>
#include <chrono>

namespace vantric::platform::x11 {

std::unique_ptr<CursorWatch> CursorWatch::Open(std::string_view displayName, std::string& error) {
    std::unique_ptr<CursorWatch> watch(new CursorWatch());
    watch->connection_ = X11Connection::Open(displayName, error);
    if (!watch->connection_) return nullptr;
    Display* display = watch->connection_->display();
    int fixesError = 0;
    // XFixes event codes are offsets from this base, which Wait adds to XFixesCursorNotify.
    if (!XFixesQueryExtension(display, &watch->fixesEventBase_, &fixesError)) {
        error = "the X server lacks XFIXES";
        return nullptr;
    }
    XFixesSelectCursorInput(display, DefaultRootWindow(display), XFixesDisplayCursorNotifyMask);
    // Round trip so the selection is in effect, and any error has arrived, before Open returns.
    XSync(display, False);
    return watch;
}

// Queued events are drained first, so a notice already read returns without polling, and several
// notices collapse into one ShapeChanged. The time left is recomputed on each pass: with timeoutMs
// 100 and 30 ms spent, poll waits 70. A readable socket just loops so the next pass reads it;
// EINTR also loops.
CursorWake CursorWatch::Wait(int timeoutMs, int wakeFd) {
    Display* display = connection_->display();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        bool changed = false;
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == fixesEventBase_ + XFixesCursorNotify) changed = true;
        }
        if (changed) return CursorWake::ShapeChanged;
        int wait = -1;
        if (timeoutMs >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return CursorWake::Timeout;
            wait = static_cast<int>(left.count());
        }
        pollfd pollers[2] = {{ConnectionNumber(display), POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const int ready = poll(pollers, wakeFd >= 0 ? 2 : 1, wait);
        if (ready < 0 && errno != EINTR) return CursorWake::Failed;
        if (ready > 0 && wakeFd >= 0 && (pollers[1].revents & POLLIN)) return CursorWake::WakeFd;
        // An error or hangup on the X socket means the connection is lost.
        if (ready > 0 && (pollers[0].revents & (POLLERR | POLLHUP))) return CursorWake::Failed;
    }
}

std::optional<CursorImage> CursorWatch::CurrentImage() {
    Display* display = connection_->display();
    XFixesCursorImage* image = XFixesGetCursorImage(display);
    if (!image) return std::nullopt;
    CursorImage result;
    result.width = image->width;
    result.height = image->height;
    result.hotspotX = image->xhot;
    result.hotspotY = image->yhot;
    if (image->name) result.name = image->name;
    // Xlib hands the pixels out as unsigned long: 32 significant bits in each.
    const size_t count = static_cast<size_t>(image->width) * image->height;
    result.argb.resize(count);
    for (size_t i = 0; i < count; ++i) result.argb[i] = static_cast<uint32_t>(image->pixels[i]);
    XFree(image);
    return result;
}

std::optional<PointerPosition> CursorWatch::Position() {
    Display* display = connection_->display();
    Window root = 0;
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    int winX = 0;
    int winY = 0;
    unsigned int mask = 0;
    // Asks relative to the root, so rootX and rootY are screen coordinates; XQueryPointer returns
    // false when the pointer is on another screen.
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &winX, &winY, &mask)) {
        return std::nullopt;
    }
    return PointerPosition{rootX, rootY};
}

}  // namespace vantric::platform::x11
