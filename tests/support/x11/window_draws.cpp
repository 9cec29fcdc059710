#include "tests/support/x11/window_draws.h"

#include "tests/support/wait_until.h"

namespace vantric::test {

WindowDraws::WindowDraws(const std::string& displayName, Window window) {
    display_ = XOpenDisplay(displayName.c_str());
    int errorBase = 0;
    if (!display_ || !XDamageQueryExtension(display_, &eventBase_, &errorBase)) return;
    // One notice each time the damage turns from empty to not empty.
    damage_ = XDamageCreate(display_, window, XDamageReportNonEmpty);
    XSync(display_, False);
}

WindowDraws::~WindowDraws() {
    if (!display_) return;
    if (damage_) XDamageDestroy(display_, damage_);
    XCloseDisplay(display_);
}

bool WindowDraws::TakeDraw() {
    bool drawn = false;
    XEvent event;
    while (XCheckTypedEvent(display_, eventBase_ + XDamageNotify, &event)) drawn = true;
    return drawn;
}

bool WindowDraws::WaitForDraws(int count, std::chrono::milliseconds limit) {
    return WaitForDrawsAfter([] {}, count, limit);
}

bool WindowDraws::WaitForDrawsAfter(const std::function<void()>& act, int count, std::chrono::milliseconds limit) {
    if (!damage_) return false;
    // What was drawn before this call does not count.
    XDamageSubtract(display_, damage_, None, None);
    XSync(display_, False);
    TakeDraw();
    act();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (int seen = 0; seen < count; ++seen) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (!WaitUntil([&] { return TakeDraw(); }, std::max(left, std::chrono::milliseconds(0)))) return false;
        XDamageSubtract(display_, damage_, None, None);
        XSync(display_, False);
    }
    return true;
}

}  // namespace vantric::test
