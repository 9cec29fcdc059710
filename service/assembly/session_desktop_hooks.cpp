/*
 * Gives the input service the active session's X display. Every call asks activeSession_ for the
 * current session. Desktop() keeps one connection, keyed by display, authority file and uid, and
 * reopens it when that key changes or the connection is lost. Failed opens are retried no sooner
 * than kRetryInterval apart, and LogOnce keeps one warning per run of failures until a connection
 * succeeds or the session changes.
 */
#include "service/assembly/session_desktop_hooks.h"

#include "base/log.h"

namespace vantric::service {
namespace {

using platform::x11::SessionDesktop;
using platform::x11::WindowMove;

constexpr auto kRetryInterval = std::chrono::seconds(2);

}  // namespace

SessionDesktopHooks::SessionDesktopHooks(SessionSource activeSession) : activeSession_(std::move(activeSession)) {}

// Both the connection lookup and the read happen under lock_; no connection or an unreadable state
// both give false.
bool SessionDesktopHooks::CapsLockOn() {
    std::lock_guard guard(lock_);
    SessionDesktop* desktop = Desktop();
    if (!desktop) return false;
    const std::optional<bool> on = desktop->CapsLockOn();
    if (!on) LogOnce("the session's keyboard state cannot be read; Caps Lock taken as off");
    return on.value_or(false);
}

void SessionDesktopHooks::MoveForegroundWindowBy(int dx, int dy) {
    std::lock_guard guard(lock_);
    SessionDesktop* desktop = Desktop();
    if (desktop && desktop->MoveActiveWindowBy(dx, dy) == WindowMove::Failed)
        LogOnce("the session's active window cannot be moved");
}

// Takes no lock and never touches the connection; it reads only the current session.
std::vector<std::string> SessionDesktopHooks::DisplayEnvironment() {
    const std::optional<platform::SessionInfo> session = activeSession_ ? activeSession_() : std::nullopt;
    return session ? platform::SessionDisplayEnvironment(*session) : std::vector<std::string>{};
}

SessionDesktop* SessionDesktopHooks::Desktop() {
    const std::optional<platform::SessionInfo> session = activeSession_ ? activeSession_() : std::nullopt;
    if (!session) {
        desktop_.reset();
        key_.clear();
        return nullptr;
    }
    const std::string authority = platform::SessionAuthorityFile(*session);
    // For example, display ":1" with uid 1000 gives ":1\n<authority>\n1000"; a change to any one
    // of the three parts drops the connection and clears the retry pause.
    const std::string key = session->display + '\n' + authority + '\n' + std::to_string(session->uid);
    if (key != key_) {
        desktop_.reset();
        key_ = key;
        failureLogged_ = false;
        retryAfter_ = {};
    }
    if (desktop_ && desktop_->Lost()) {
        desktop_.reset();
        LogOnce("the connection to display \"" + session->display + "\" was lost");
    }
    if (desktop_) return desktop_.get();
    // A display that refused is asked again only after a pause, so typing never waits on
    // a connection attempt per key.
    const auto now = std::chrono::steady_clock::now();
    // retryAfter_ is cleared on a session change, so a new session is tried at once.
    if (now < retryAfter_) return nullptr;

    std::string error;
    std::optional<platform::x11::XAuthorization> authorization;
    // An empty authority path opens the display with no authorization; a lookup error counts as a
    // failed open and sets the pause.
    if (!authority.empty()) {
        authorization = platform::x11::FindXAuthorization(authority, session->display, session->uid, error);
        if (!error.empty()) {
            LogOnce(error);
            retryAfter_ = now + kRetryInterval;
            return nullptr;
        }
    }
    desktop_ = SessionDesktop::Open(session->display, authorization, error);
    if (!desktop_) {
        LogOnce(error);
        retryAfter_ = now + kRetryInterval;
        return nullptr;
    }
    failureLogged_ = false;
    return desktop_.get();
}

void SessionDesktopHooks::LogOnce(const std::string& message) {
    if (failureLogged_) return;
    failureLogged_ = true;
    VLOG_WARN("assembly", "%s", message.c_str());
}

}  // namespace vantric::service
