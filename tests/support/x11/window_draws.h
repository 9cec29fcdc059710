// Seeing another program draw into a window through the DAMAGE extension, so that a test
// acts once a frame was drawn rather than after a guessed pause.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <chrono>
#include <functional>
#include <string>

namespace vantric::test {

class WindowDraws {
public:
    // Watches `window` on the X server `displayName` from a connection of its own (without
    // the DAMAGE extension, nothing is seen drawn).
    WindowDraws(const std::string& displayName, Window window);
    ~WindowDraws();
    WindowDraws(const WindowDraws&) = delete;
    WindowDraws& operator=(const WindowDraws&) = delete;

    // Waits until the program has drawn into the window `count` times, counted from this
    // call; false after `limit`. Two draws make sure that a whole frame began after the call.
    bool WaitForDraws(int count, std::chrono::milliseconds limit = std::chrono::seconds(20));
    // The same, counted from before `act` (input that makes the program draw, say), so that
    // draws it brings about at once are not missed.
    bool WaitForDrawsAfter(const std::function<void()>& act, int count,
                           std::chrono::milliseconds limit = std::chrono::seconds(20));

private:
    // The draws into the window whose notices arrived since the last call: each draw is
    // reported as its rectangles, the last one marked as such, however close the draws
    // come (a notice only when the damage turns non-empty would merge draws that come
    // before the test takes the damage).
    int TakeDraws();

    Display* display_ = nullptr;
    Damage damage_ = 0;
    int eventBase_ = 0;
};

}  // namespace vantric::test
