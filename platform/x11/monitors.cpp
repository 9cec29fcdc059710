/*
 * Reads the RandR monitor list into X11Monitor rectangles and edits output-less virtual monitors
 * on the server. Each public function holds the connection's lock while it touches the display.
 * ExtendVirtualMonitor reads the list and checks for overlap, grows the screen if needed, and then
 * deletes and redefines the named monitor past the right edge of the others. Requests that can
 * fail run inside an X11ErrorTrap, whose Finish gives the X error code or zero.
 */
#include "platform/x11/monitors.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>

#include "base/log.h"

namespace vantric::platform::x11 {
namespace {

std::vector<X11Monitor> ReadMonitors(Display* display) {
    std::vector<X11Monitor> list;
    const Window root = DefaultRootWindow(display);
    int count = 0;
    // True asks for active monitors only; a null result or a zero count leads to the whole-screen
    // fallback below.
    XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
    for (int i = 0; monitors && i < count; ++i) {
        const XRRMonitorInfo& info = monitors[i];
        X11Monitor monitor;
        // A monitor without a name atom keeps an empty name; the atom's text is copied before it
        // is freed.
        if (char* name = info.name != None ? XGetAtomName(display, info.name) : nullptr) {
            monitor.name = name;
            XFree(name);
        }
        monitor.left = info.x;
        monitor.top = info.y;
        monitor.right = info.x + info.width;
        monitor.bottom = info.y + info.height;
        monitor.primary = info.primary != 0;
        // Output-less monitors are the virtual ones that ExtendVirtualMonitor looks for.
        monitor.hasOutput = info.noutput > 0;
        list.push_back(std::move(monitor));
    }
    if (monitors) XRRFreeMonitors(monitors);
    if (list.empty()) {
        const int screen = DefaultScreen(display);
        // The fallback covers the default screen from the origin and counts as primary with an
        // output, so the list is never empty.
        list.push_back(
            X11Monitor{"screen", 0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen), true, true});
    }
    return list;
}

bool Overlaps(const X11Monitor& a, const X11Monitor& b) {
    // Edges are exclusive, so monitors that only share an edge, such as (0,0,1920,1080) and
    // (1920,0,3840,1080), do not overlap.
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

}  // namespace

std::vector<X11Monitor> ListMonitors(X11Connection& connection) {
    std::lock_guard lock(connection.lock());
    return ReadMonitors(connection.display());
}

const X11Monitor* PrimaryMonitor(const std::vector<X11Monitor>& monitors) {
    for (const auto& monitor : monitors) {
        if (monitor.primary) return &monitor;
    }
    // Second choice is the monitor holding pixel (0, 0).
    for (const auto& monitor : monitors) {
        if (monitor.left <= 0 && monitor.top <= 0 && monitor.right > 0 && monitor.bottom > 0) return &monitor;
    }
    return monitors.empty() ? nullptr : &monitors.front();
}

ExtendResult ExtendVirtualMonitor(X11Connection& connection, std::string_view name) {
    std::lock_guard lock(connection.lock());
    Display* display = connection.display();
    const std::vector<X11Monitor> monitors = ReadMonitors(display);
    const auto virtualMonitor = std::find_if(monitors.begin(), monitors.end(),
                                             [&](const X11Monitor& m) { return m.name == name && !m.hasOutput; });
    if (virtualMonitor == monitors.end()) return ExtendResult::NotNeeded;
    // othersRight starts at 0, so the new x is never negative even when every other monitor lies
    // left of the origin.
    int32_t othersRight = 0;
    bool cloned = false;
    for (auto it = monitors.begin(); it != monitors.end(); ++it) {
        if (it == virtualMonitor) continue;
        othersRight = std::max(othersRight, it->right);
        cloned = cloned || Overlaps(*it, *virtualMonitor);
    }
    // A virtual monitor that overlaps nothing already has room of its own and is left alone.
    if (!cloned) return ExtendResult::NotNeeded;

    const int32_t width = virtualMonitor->right - virtualMonitor->left;
    const int32_t height = virtualMonitor->bottom - virtualMonitor->top;
    const int screen = DefaultScreen(display);
    const Window root = DefaultRootWindow(display);
    const Atom nameAtom = XInternAtom(display, std::string(name).c_str(), False);
    // A virtual monitor that cannot have room of its own is refused: left in place it would
    // show the real monitor under it and take its input.
    const auto refuse = [&] {
        X11ErrorTrap trap(display);
        XRRDeleteMonitor(display, root, nameAtom);
        if (const int error = trap.Finish())
            VLOG_WARN("x11", "the virtual monitor cannot be removed (X error %d)", error);
        return ExtendResult::Failed;
    };
    // Example: others reaching x 1920 and a 1280x720 virtual monitor need a screen 3200 wide and
    // at least as tall as it is now.
    const int64_t neededWidth = int64_t{othersRight} + width;
    const int64_t neededHeight = std::max<int64_t>(DisplayHeight(display, screen), height);
    // The screen only grows, and only when it is too small in some direction; it is never shrunk
    // here.
    if (neededWidth > DisplayWidth(display, screen) || neededHeight > DisplayHeight(display, screen)) {
        int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
        if (!XRRGetScreenSizeRange(display, root, &minWidth, &minHeight, &maxWidth, &maxHeight) ||
            neededWidth > maxWidth || neededHeight > maxHeight) {
            VLOG_WARN("x11", "the screen cannot grow to %lldx%lld for the virtual monitor",
                      static_cast<long long>(neededWidth), static_cast<long long>(neededHeight));
            return refuse();
        }
        X11ErrorTrap trap(display);
        // Keeps the current pixel density: dpi comes from the width in pixels and millimetres
        // (divisor at least 1), and new millimetre sizes follow from the grown pixel sizes.
        const double dpi = 25.4 * DisplayWidth(display, screen) / std::max(1, DisplayWidthMM(display, screen));
        XRRSetScreenSize(display, root, static_cast<int>(neededWidth), static_cast<int>(neededHeight),
                         static_cast<int>(neededWidth * 25.4 / dpi), static_cast<int>(neededHeight * 25.4 / dpi));
        if (const int error = trap.Finish()) {
            VLOG_WARN("x11", "the screen cannot grow to %lldx%lld for the virtual monitor (X error %d)",
                      static_cast<long long>(neededWidth), static_cast<long long>(neededHeight), error);
            return refuse();
        }
    }
    // The server refuses to redefine a monitor in place: it is deleted and set anew.
    const auto define = [&](int32_t x, int32_t y) {
        X11ErrorTrap trap(display);
        XRRMonitorInfo* info = XRRAllocateMonitor(display, 0);
        info->name = nameAtom;
        info->x = x;
        info->y = y;
        info->width = width;
        info->height = height;
        // 254 / 960 is 25.4 / 96 millimetres per pixel, so a width of 1920 gives 508 mm.
        info->mwidth = width * 254 / 960;  // about 96 dpi
        info->mheight = height * 254 / 960;
        XRRSetMonitor(display, root, info);
        XRRFreeMonitors(info);
        return trap.Finish();
    };
    {
        X11ErrorTrap trap(display);
        // When deleting the old definition fails, the monitor stays as it was and Failed is
        // returned without refuse.
        XRRDeleteMonitor(display, root, nameAtom);
        if (const int error = trap.Finish()) {
            VLOG_WARN("x11", "the virtual monitor cannot be redefined (X error %d)", error);
            return ExtendResult::Failed;
        }
    }
    // At y 0 and x equal to the others' right edge the monitor shares no pixel with them.
    if (const int error = define(othersRight, 0)) {
        VLOG_WARN("x11", "moving the virtual monitor failed (X error %d); it is removed", error);
        return refuse();
    }
    return ExtendResult::Moved;
}

bool DefineVirtualMonitor(X11Connection& connection, std::string_view name, int32_t width, int32_t height) {
    std::lock_guard lock(connection.lock());
    Display* display = connection.display();
    X11ErrorTrap trap(display);
    XRRMonitorInfo* info = XRRAllocateMonitor(display, 0);
    info->name = XInternAtom(display, std::string(name).c_str(), False);
    info->width = width;
    info->height = height;
    info->mwidth = width * 254 / 960;  // about 96 dpi
    info->mheight = height * 254 / 960;
    XRRSetMonitor(display, DefaultRootWindow(display), info);
    XRRFreeMonitors(info);
    // The trap spans the allocation and the set request, so an X error from either gives false.
    if (const int error = trap.Finish()) {
        VLOG_WARN("x11", "the virtual monitor cannot be defined (X error %d)", error);
        return false;
    }
    return true;
}

bool DeleteMonitor(X11Connection& connection, std::string_view name) {
    std::lock_guard lock(connection.lock());
    Display* display = connection.display();
    X11ErrorTrap trap(display);
    XRRDeleteMonitor(display, DefaultRootWindow(display), XInternAtom(display, std::string(name).c_str(), False));
    if (const int error = trap.Finish()) {
        VLOG_WARN("x11", "the monitor cannot be deleted (X error %d)", error);
        return false;
    }
    return true;
}

}  // namespace vantric::platform::x11
