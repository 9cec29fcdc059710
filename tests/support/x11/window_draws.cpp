/*
 * Counts the draws another client makes into a window through a DAMAGE object on a private
 * connection. WaitForDrawsAfter discards pending notices, runs the action, then adds up TakeDraws
 * through WaitUntil until the count is reached.
 */
#include "tests/support/x11/window_draws.h"

#include "tests/support/wait_until.h"

namespace vantric::test {

WindowDraws::WindowDraws(const std::string& displayName, Window window) {
    display_ = XOpenDisplay(displayName.c_str());
    int errorBase = 0;
    // Without a connection or the extension, damage_ stays 0 and every wait returns false at once.
    if (!display_ || !XDamageQueryExtension(display_, &eventBase_, &errorBase)) return;
    damage_ = XDamageCreate(display_, window, XDamageReportRawRectangles);
    XSync(display_, False);
}

WindowDraws::~WindowDraws() {
    if (!display_) return;
    if (damage_) XDamageDestroy(display_, damage_);
    XCloseDisplay(display_);
}

int WindowDraws::TakeDraws() {
    int draws = 0;
    XEvent event;
    while (XCheckTypedEvent(display_, eventBase_ + XDamageNotify, &event)) {
        // Only a draw's last rectangle has `more` cleared, so a draw reported as three rectangles
        // counts once.
        if (!reinterpret_cast<XDamageNotifyEvent&>(event).more) ++draws;
    }
    // The region itself is not looked at: keep it from growing.
    XDamageSubtract(display_, damage_, None, None);
    return draws;
}

bool WindowDraws::WaitForDraws(int count, std::chrono::milliseconds limit) {
    return WaitForDrawsAfter([] {}, count, limit);
}

bool WindowDraws::WaitForDrawsAfter(const std::function<void()>& act, int count, std::chrono::milliseconds limit) {
    if (!damage_) return false;
    // What was drawn before this call does not count.
    XSync(display_, False);
    TakeDraws();
    act();
    int seen = 0;
    return WaitUntil([&] { return (seen += TakeDraws()) >= count; }, limit);
}

}  // namespace vantric::test
