/*
 * Turns input records into XTest calls. Key events pass through the scan-code tables to event
 * codes. Absolute pointer positions are scaled from 0-65535 onto the primary monitor or the union
 * of all monitors. Everything else is forwarded to the XTestInput unchanged. A key that cannot be
 * found or sent is logged at debug level and dropped.
 */
#include "platform/x11/input_injector.h"

#include <algorithm>

#include "base/log.h"
#include "platform/x11/key_tables.h"

namespace vantric::platform::x11 {

int32_t ScaleAbsolute(int64_t value, int32_t origin, int32_t extent) {
    // A zero or negative extent has no pixels, so the origin itself is returned.
    if (extent <= 0) return origin;
    const int64_t clamped = std::clamp<int64_t>(value, 0, 65535);
    // Example: value 32768 over extent 1920 at origin 100 gives 32768 * 1920 / 65536 = 960, so
    // pixel 1060.
    const int64_t offset = std::min<int64_t>(clamped * extent / 65536, extent - 1);
    return origin + static_cast<int32_t>(offset);
}

X11Monitor MonitorUnion(const std::vector<X11Monitor>& monitors) {
    // Every edge starts at 0, so the result always holds the origin, and an empty list yields an
    // empty rectangle at (0, 0).
    X11Monitor result;
    for (const auto& monitor : monitors) {
        result.left = std::min(result.left, monitor.left);
        result.top = std::min(result.top, monitor.top);
        result.right = std::max(result.right, monitor.right);
        result.bottom = std::max(result.bottom, monitor.bottom);
    }
    return result;
}

InputInjector::InputInjector(std::unique_ptr<XTestInput> xtest) : xtest_(std::move(xtest)) {}

void InputInjector::ScanCodeKey(uint16_t scanCode, bool extended, bool down) {
    const uint16_t eventCode = ScanCodeToEventCode(scanCode, extended);
    if (eventCode == 0 || !xtest_->Key(eventCode, down)) {
        VLOG_DEBUG("input", "no key for scan code 0x%04X", scanCode);
    }
}

void InputInjector::VirtualKey(uint16_t virtualKey, bool down) {
    // The scan-code word may carry the E0 prefix itself, which is why the extended flag is passed
    // as false.
    const uint16_t eventCode = ScanCodeToEventCode(VirtualKeyToScanCode(virtualKey), false);
    if (eventCode == 0 || !xtest_->Key(eventCode, down)) {
        VLOG_DEBUG("input", "no key for virtual key 0x%02X", virtualKey);
    }
}

void InputInjector::Character(char32_t character, bool down) {
    if (!xtest_->Character(character, down))
        VLOG_DEBUG("input", "cannot type U+%04X", static_cast<unsigned>(character));
}

void InputInjector::MoveAbsolute(int32_t x, int32_t y, bool wholeDesktop) {
    // Monitors are read on every call, so a layout change applies to the next move.
    const std::vector<X11Monitor> monitors = xtest_->Monitors();
    const X11Monitor* primary = PrimaryMonitor(monitors);
    const X11Monitor area = wholeDesktop || !primary ? MonitorUnion(monitors) : *primary;
    xtest_->MoveTo(ScaleAbsolute(x, area.left, area.right - area.left),
                   ScaleAbsolute(y, area.top, area.bottom - area.top));
}

void InputInjector::MoveBy(int32_t dx, int32_t dy) { xtest_->MoveBy(dx, dy); }

void InputInjector::MoveCursorTo(int32_t x, int32_t y) { xtest_->MoveTo(x, y); }

void InputInjector::Button(unsigned button, bool down) { xtest_->Button(button, down); }

std::vector<X11Monitor> InputInjector::Monitors() { return xtest_->Monitors(); }

}  // namespace vantric::platform::x11
