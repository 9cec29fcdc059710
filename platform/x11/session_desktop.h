// The desktop of a user's X session, reached from a process outside that session (the
// service): the Caps Lock state and moving the active window. One object is one
// connection; its calls are serialised.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/x11/xauthority.h"

struct _XDisplay;

namespace vantric::platform::x11 {

enum class WindowMove {
    Moved,           // moved, or the window manager was asked to move it
    NoActiveWindow,  // no active window, or it no longer exists
    Maximized,       // maximized both ways: left where it is
    Failed,          // the server refused or the connection is lost
};

class SessionDesktop {
public:
    // Connects to `displayName` presenting `authorization`; without one, the process's
    // default X authority is used. Null with `error` filled when the server cannot be
    // reached or refuses.
    static std::unique_ptr<SessionDesktop> Open(const std::string& displayName,
                                                const std::optional<XAuthorization>& authorization, std::string& error);
    ~SessionDesktop();
    SessionDesktop(const SessionDesktop&) = delete;
    SessionDesktop& operator=(const SessionDesktop&) = delete;

    // Whether Caps Lock is locked on the core keyboard; none when the server cannot say.
    std::optional<bool> CapsLockOn();
    // Moves the top-level frame of the root's _NET_ACTIVE_WINDOW by (dx, dy), keeping its
    // size and stacking, unless it is maximized vertically and horizontally. Under a
    // window manager that offers _NET_MOVERESIZE_WINDOW the manager is asked to move it.
    WindowMove MoveActiveWindowBy(int dx, int dy);

    // The connection broke (the server went away); a new object must be opened.
    bool Lost() const { return state_->lost.load(); }

private:
    // Shared with Xlib's I/O error hook, which marks the connection lost instead of
    // letting Xlib end the process.
    struct ConnectionState {
        std::atomic<bool> lost{false};
    };

    SessionDesktop(_XDisplay* display, std::unique_ptr<ConnectionState> state);
    bool Usable() const;

    _XDisplay* display_;
    std::unique_ptr<ConnectionState> state_;
    std::mutex lock_;
};

}  // namespace vantric::platform::x11
