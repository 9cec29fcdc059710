// What the input service reads from and does on the active session's desktop. By default
// there is no desktop: Caps Lock is off and windows do not move.
#pragma once

namespace vantric::service {

class SessionDesktopControl {
public:
    virtual ~SessionDesktopControl() = default;
    // Off when unknown.
    virtual bool CapsLockOn() { return false; }
    // Moves the foreground window unless it is maximized; nothing when unknown.
    virtual void MoveForegroundWindowBy(int dx, int dy) {}
};

}  // namespace vantric::service
