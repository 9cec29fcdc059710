// Synthetic keyboard and pointer input on the X display in the terms the helper receives:
// keys by set-1 scan code or virtual key, characters, absolute coordinates (0-65535) over
// the primary monitor or the union of all monitors, relative motion and buttons.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/x11/monitors.h"
#include "platform/x11/xtest_input.h"

namespace vantric::platform::x11 {

// Root-window pixel of an absolute coordinate (0-65535) over [origin, origin + extent):
// trunc(value x extent / 65536), kept inside the extent.
int32_t ScaleAbsolute(int64_t value, int32_t origin, int32_t extent);

// The smallest rectangle holding every monitor and the point (0, 0).
X11Monitor MonitorUnion(const std::vector<X11Monitor>& monitors);

// Safe to call from several threads: XTestInput serializes on its connection.
class InputInjector {
public:
    explicit InputInjector(std::unique_ptr<XTestInput> xtest);

    // Press or release of a key by set-1 scan code; `extended` stands for the E0 prefix.
    void ScanCodeKey(uint16_t scanCode, bool extended, bool down);
    // Press or release of a key by virtual-key code.
    void VirtualKey(uint16_t virtualKey, bool down);
    // Press or release of the key that types `character`.
    void Character(char32_t character, bool down);
    // The pointer to an absolute coordinate (0-65535 on each axis) over the primary monitor,
    // or over the union of all monitors when `wholeDesktop` is set or there is no primary.
    void MoveAbsolute(int32_t x, int32_t y, bool wholeDesktop);
    void MoveBy(int32_t dx, int32_t dy);
    // SetCursorPos: the pointer to a root-window pixel.
    void MoveCursorTo(int32_t x, int32_t y);
    // Pointer button 1-9 (4/5 vertical wheel, 6/7 horizontal wheel, 8/9 back/forward).
    void Button(unsigned button, bool down);

    std::vector<X11Monitor> Monitors();

private:
    std::unique_ptr<XTestInput> xtest_;
};

}  // namespace vantric::platform::x11
