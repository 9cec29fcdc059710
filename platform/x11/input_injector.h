// Carries out Win32 INPUT records (the SendInput of the capture helper) on the X display:
// keyboard records by scan code, virtual key or Unicode character; mouse records with
// relative or absolute motion, buttons and wheels. Absolute coordinates (0-65535) cover
// the primary monitor, or with VIRTUALDESK the union of all monitors.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "common/input/input_record.h"
#include "platform/x11/monitors.h"
#include "platform/x11/xtest_input.h"

namespace vantric::platform::x11 {

// KEYEVENTF_UNICODE: wScan holds a UTF-16 code unit.
inline constexpr uint32_t kKeyEventUnicode = 0x0004;
// The extra-button flags; mouseData says which (1 back, 2 forward).
inline constexpr uint32_t kMouseEventXDown = 0x0080;
inline constexpr uint32_t kMouseEventXUp = 0x0100;

// Root-window pixel of an absolute coordinate (0-65535) over [origin, origin + extent):
// trunc(value x extent / 65536), kept inside the extent.
int32_t ScaleAbsolute(int64_t value, int32_t origin, int32_t extent);

// The smallest rectangle holding every monitor and the point (0, 0).
X11Monitor MonitorUnion(const std::vector<X11Monitor>& monitors);

class InputInjector {
public:
    explicit InputInjector(std::unique_ptr<XTestInput> xtest);

    // One record. Hardware records (type 2) have no X counterpart and are dropped.
    void Inject(const input::InputRecord& record);
    // SetCursorPos: the pointer to a root-window pixel.
    void MoveCursorTo(int32_t x, int32_t y);

    std::vector<X11Monitor> Monitors();

private:
    void InjectKeyboard(const input::KeyboardInput& key);
    void InjectMouse(const input::MouseInput& mouse);
    void Wheel(int32_t& accumulator, int32_t amount, unsigned positiveButton, unsigned negativeButton);

    std::unique_ptr<XTestInput> xtest_;
    std::mutex mutex_;
    // Wheel amounts below one notch (120) wait here for the next record.
    int32_t verticalWheel_ = 0;
    int32_t horizontalWheel_ = 0;
    // A high surrogate waiting for its low half, per direction.
    char16_t pendingHighDown_ = 0;
    char16_t pendingHighUp_ = 0;
};

}  // namespace vantric::platform::x11
