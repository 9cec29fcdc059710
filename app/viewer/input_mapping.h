// The viewer's keyboard, mouse and wheel as the host's input messages: relative mouse
// (00 00 buttons dx dy wheel), absolute move (00 0C x y) and key (00 0D scan-code flags).
#pragma once

#include <SDL2/SDL_scancode.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace vantric::viewer {

// Button bits of the relative mouse message.
inline constexpr uint8_t kLeftButton = 0x01;
inline constexpr uint8_t kRightButton = 0x02;
inline constexpr uint8_t kMiddleButton = 0x04;

struct ScanCode {
    uint8_t code = 0;       // PC set-1 make code
    bool extended = false;  // the E0 prefix
};

// The set-1 scan code of a key, nullopt for keys the host has none for.
std::optional<ScanCode> ScanCodeOf(SDL_Scancode key);
// Wheel notches from a wheel step in notches (120 units each): fractions round away from
// zero to one notch, the result is cut to -128..127.
int8_t WheelNotches(float notches);

std::vector<uint8_t> BuildMouseReport(uint8_t buttons, int8_t dx, int8_t dy, int8_t wheel);
std::vector<uint8_t> BuildAbsoluteMove(uint32_t x, uint32_t y);
std::vector<uint8_t> BuildKey(ScanCode key, bool down);

}  // namespace vantric::viewer
