// What the input service reads from and does on the active session's desktop. By default
// there is no desktop: Caps Lock is off, windows do not move and no display is named.
#pragma once

#include <string>
#include <vector>

namespace vantric::service {

class SessionDesktopControl {
public:
    virtual ~SessionDesktopControl() = default;
    // Off when unknown.
    virtual bool CapsLockOn() { return false; }
    // Moves the foreground window unless it is maximized; nothing when unknown.
    virtual void MoveForegroundWindowBy(int dx, int dy) {}
    // "DISPLAY=..." and "XAUTHORITY=..." of the session's display, for a tool that works on
    // it (the service's own environment may name none); empty when unknown.
    virtual std::vector<std::string> DisplayEnvironment() { return {}; }
};

}  // namespace vantric::service
