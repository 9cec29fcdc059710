#include "platform/x11/x11_connection.h"

#include <X11/Xlib.h>

#include <mutex>

#include "base/log.h"

namespace vantric::platform::x11 {
namespace {

struct TrapSlot {
    Display* display = nullptr;
    int* error = nullptr;
};
// The trap of the calling thread: errors are delivered on the thread that syncs.
thread_local TrapSlot tCurrentTrap;

int OnXError(Display* display, XErrorEvent* event) {
    if (tCurrentTrap.display == display && tCurrentTrap.error) {
        if (*tCurrentTrap.error == 0) *tCurrentTrap.error = event->error_code;
        return 0;
    }
    char text[128] = {};
    XGetErrorText(display, event->error_code, text, sizeof text);
    VLOG_WARN("x11", "X request %d.%d failed: %s", event->request_code, event->minor_code, text);
    return 0;
}

}  // namespace

void InitialiseXlib() {
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        XSetErrorHandler(OnXError);
    });
}

std::unique_ptr<X11Connection> X11Connection::Open(std::string_view displayName, std::string& error) {
    InitialiseXlib();
    const std::string name(displayName);
    Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (!display) {
        error = "cannot open X display \"" + std::string(name.empty() ? XDisplayName(nullptr) : name) + "\"";
        return nullptr;
    }
    return std::unique_ptr<X11Connection>(new X11Connection(display));
}

X11Connection::~X11Connection() { XCloseDisplay(display_); }

X11ErrorTrap::X11ErrorTrap(_XDisplay* display) : display_(display) {
    XSync(display_, False);
    tCurrentTrap = TrapSlot{display_, &error_};
}

X11ErrorTrap::~X11ErrorTrap() { Finish(); }

int X11ErrorTrap::Finish() {
    if (!finished_) {
        XSync(display_, False);
        tCurrentTrap = TrapSlot{};
        finished_ = true;
    }
    return error_;
}

}  // namespace vantric::platform::x11
