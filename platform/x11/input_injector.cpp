#include "platform/x11/input_injector.h"

#include <algorithm>

#include "common/log.h"
#include "platform/x11/key_tables.h"

namespace vantric::platform::x11 {

int32_t ScaleAbsolute(int64_t value, int32_t origin, int32_t extent) {
    if (extent <= 0) return origin;
    const int64_t clamped = std::clamp<int64_t>(value, 0, 65535);
    const int64_t offset = std::min<int64_t>(clamped * extent / 65536, extent - 1);
    return origin + static_cast<int32_t>(offset);
}

X11Monitor MonitorUnion(const std::vector<X11Monitor>& monitors) {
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

void InputInjector::Inject(const input::InputRecord& record) {
    std::lock_guard lock(mutex_);
    switch (record.type) {
    case input::kInputKeyboard: InjectKeyboard(record.keyboard); break;
    case input::kInputMouse: InjectMouse(record.mouse); break;
    default: VLOG_DEBUG("input", "dropping an input record of type %u", record.type); break;
    }
}

void InputInjector::MoveCursorTo(int32_t x, int32_t y) {
    std::lock_guard lock(mutex_);
    xtest_->MoveTo(x, y);
}

std::vector<X11Monitor> InputInjector::Monitors() { return xtest_->Monitors(); }

void InputInjector::InjectKeyboard(const input::KeyboardInput& key) {
    const bool down = (key.flags & input::kKeyEventKeyUp) == 0;
    if (key.flags & kKeyEventUnicode) {
        const char16_t unit = key.scanCode;
        char16_t& pendingHigh = down ? pendingHighDown_ : pendingHighUp_;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            pendingHigh = unit;
            return;
        }
        char32_t character = unit;
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            if (pendingHigh == 0) return;
            character = 0x10000 + ((static_cast<char32_t>(pendingHigh) - 0xD800) << 10) + (unit - 0xDC00);
        }
        pendingHigh = 0;
        if (!xtest_->Character(character, down)) VLOG_DEBUG("input", "cannot type U+%04X", static_cast<unsigned>(character));
        return;
    }
    uint16_t scanCode = key.scanCode;
    bool extended = (key.flags & input::kKeyEventExtendedKey) != 0;
    if ((key.flags & input::kKeyEventScanCode) == 0) {
        scanCode = VirtualKeyToScanCode(key.virtualKey);
        extended = false;
    }
    const uint16_t eventCode = ScanCodeToEventCode(scanCode, extended);
    if (eventCode == 0 || !xtest_->Key(eventCode, down)) {
        VLOG_DEBUG("input", "no key for scan code 0x%04X (virtual key 0x%02X)", scanCode, key.virtualKey);
    }
}

void InputInjector::Wheel(int32_t& accumulator, int32_t amount, unsigned positiveButton, unsigned negativeButton) {
    accumulator += amount;
    while (accumulator >= input::kWheelDelta) {
        xtest_->Button(positiveButton, true);
        xtest_->Button(positiveButton, false);
        accumulator -= input::kWheelDelta;
    }
    while (accumulator <= -input::kWheelDelta) {
        xtest_->Button(negativeButton, true);
        xtest_->Button(negativeButton, false);
        accumulator += input::kWheelDelta;
    }
}

void InputInjector::InjectMouse(const input::MouseInput& mouse) {
    const uint32_t flags = mouse.flags;
    if (flags & input::kMouseEventMove) {
        if (flags & input::kMouseEventAbsolute) {
            const std::vector<X11Monitor> monitors = xtest_->Monitors();
            const X11Monitor* primary = PrimaryMonitor(monitors);
            const X11Monitor area = (flags & input::kMouseEventVirtualDesk) || !primary ? MonitorUnion(monitors) : *primary;
            xtest_->MoveTo(ScaleAbsolute(mouse.dx, area.left, area.right - area.left),
                           ScaleAbsolute(mouse.dy, area.top, area.bottom - area.top));
        } else if (mouse.dx != 0 || mouse.dy != 0) {
            xtest_->MoveBy(mouse.dx, mouse.dy);
        }
    }
    struct ButtonFlags {
        uint32_t downFlag;
        uint32_t upFlag;
        unsigned button;
    };
    static constexpr ButtonFlags kButtons[] = {
        {input::kMouseEventLeftDown, input::kMouseEventLeftUp, 1},
        {input::kMouseEventRightDown, input::kMouseEventRightUp, 3},
        {input::kMouseEventMiddleDown, input::kMouseEventMiddleUp, 2},
    };
    for (const auto& b : kButtons) {
        if (flags & b.downFlag) xtest_->Button(b.button, true);
        if (flags & b.upFlag) xtest_->Button(b.button, false);
    }
    if (flags & (kMouseEventXDown | kMouseEventXUp)) {
        const bool down = (flags & kMouseEventXDown) != 0;
        if (mouse.mouseData & 1) xtest_->Button(8, down);
        if (mouse.mouseData & 2) xtest_->Button(9, down);
    }
    const int32_t amount = static_cast<int32_t>(mouse.mouseData);
    if (flags & input::kMouseEventWheel) Wheel(verticalWheel_, amount, 4, 5);
    if (flags & input::kMouseEventHWheel) Wheel(horizontalWheel_, amount, 7, 6);
}

}  // namespace vantric::platform::x11
