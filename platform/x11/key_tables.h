// Keyboard tables of the input records: set-1 scan codes to Linux input event codes (an
// X server's keycode is the event code + 8), and virtual keys to scan codes (US layout).
#pragma once

#include <cstdint>

namespace vantric::platform::x11 {

// The event code of a set-1 scan code, 0 when none. A word 0xE0xx, or a byte with the
// extended flag, is an E0-prefixed code.
uint16_t ScanCodeToEventCode(uint16_t scanCode, bool extended);

// The set-1 scan code word of a virtual key (0xE0xx for E0-prefixed keys), 0 when none.
uint16_t VirtualKeyToScanCode(uint16_t virtualKey);

// Evdev-based servers (Xorg, Xvfb, Xwayland) number their keycodes this way.
inline constexpr uint16_t kEventCodeToKeycode = 8;

}  // namespace vantric::platform::x11
