// One connection to the X display, shared by the threads of one user object under its
// own lock. Xlib is initialised for threads before the first connection opens.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

struct _XDisplay;

namespace vantric::platform::x11 {

// Initialises Xlib for threads and installs the error handler the traps below rely on
// (without it a failed request ends the process). Called before any display opens.
void InitialiseXlib();

class X11Connection {
public:
    // Opens the display named (empty: $DISPLAY). Null with `error` filled when it fails.
    static std::unique_ptr<X11Connection> Open(std::string_view displayName, std::string& error);
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    _XDisplay* display() const { return display_; }
    // Held around every request on this connection.
    std::mutex& lock() { return lock_; }

private:
    explicit X11Connection(_XDisplay* display) : display_(display) {}

    _XDisplay* display_;
    std::mutex lock_;
};

// Runs requests with X protocol errors caught instead of ending the process. The scope
// syncs with the server when it closes and reports whether any request failed.
class X11ErrorTrap {
public:
    explicit X11ErrorTrap(_XDisplay* display);
    ~X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

    // Syncs and returns the X error code of the first failed request, or 0.
    int Finish();

private:
    _XDisplay* display_;
    bool finished_ = false;
    int error_ = 0;
};

}  // namespace vantric::platform::x11
