// The input service's reach into the active session's desktop: the Caps Lock state,
// moving the foreground window and the display a tool is to work on. The connection to the
// session's display is kept while the session (display, X authority, user) stays and opened
// anew when it changes or breaks.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/session/session_provider.h"
#include "platform/x11/session_desktop.h"
#include "service/core/input/session_desktop_control.h"

namespace vantric::service {

class SessionDesktopHooks : public SessionDesktopControl {
public:
    using SessionSource = std::function<std::optional<platform::SessionInfo>()>;

    explicit SessionDesktopHooks(SessionSource activeSession);

    // Off when there is no session or its display cannot be reached.
    bool CapsLockOn() override;
    // Nothing when there is no session, no active window, or it is maximized.
    void MoveForegroundWindowBy(int dx, int dy) override;
    // The session's display and its authority file; empty when there is no session.
    std::vector<std::string> DisplayEnvironment() override;

private:
    // The connection for the session as it is now, or null; called under lock_.
    platform::x11::SessionDesktop* Desktop();
    void LogOnce(const std::string& message);

    SessionSource activeSession_;
    std::mutex lock_;
    std::string key_;  // the session the connection (or the last failure) belongs to
    std::unique_ptr<platform::x11::SessionDesktop> desktop_;
    std::chrono::steady_clock::time_point retryAfter_{};
    bool failureLogged_ = false;
};

}  // namespace vantric::service
