/*
 * Translates the viewer's SDL input into the host's input messages. A key's SDL scancode is looked
 * up in a fixed table of PC set-1 codes, each with its extended flag, and BuildKey folds the press
 * state and that flag into one flags byte. Wheel steps become whole signed notches. The mouse and
 * absolute-move builders pass their arguments straight to the shared peer message builders, so the
 * byte layouts live there.
 */
#include "app/viewer/input_mapping.h"

#include <cmath>

#include "common/peer/input_messages.h"

namespace vantric::viewer {
namespace {

// One row of the table: an SDL scancode, the set-1 code sent for it, and whether that code goes
// with the extended (E0) flag. The same code byte can appear in two rows, once plain and once
// extended, for two different keys.
struct KeyEntry {
    SDL_Scancode key;
    uint8_t code;
    bool extended;
};

// Searched from the top, so if a scancode were listed twice only its first row would count. Keys
// not listed have no code, and ScanCodeOf gives nullopt for them. MUTE and AUDIOMUTE share the
// same code and flag, so either key reaches the host as one and the same key.
constexpr KeyEntry kKeys[] = {
    {SDL_SCANCODE_ESCAPE, 0x01, false},
    {SDL_SCANCODE_1, 0x02, false},
    {SDL_SCANCODE_2, 0x03, false},
    {SDL_SCANCODE_3, 0x04, false},
    {SDL_SCANCODE_4, 0x05, false},
    {SDL_SCANCODE_5, 0x06, false},
    {SDL_SCANCODE_6, 0x07, false},
    {SDL_SCANCODE_7, 0x08, false},
    {SDL_SCANCODE_8, 0x09, false},
    {SDL_SCANCODE_9, 0x0A, false},
    {SDL_SCANCODE_0, 0x0B, false},
    {SDL_SCANCODE_MINUS, 0x0C, false},
    {SDL_SCANCODE_EQUALS, 0x0D, false},
    {SDL_SCANCODE_BACKSPACE, 0x0E, false},
    {SDL_SCANCODE_TAB, 0x0F, false},
    {SDL_SCANCODE_Q, 0x10, false},
    {SDL_SCANCODE_W, 0x11, false},
    {SDL_SCANCODE_E, 0x12, false},
    {SDL_SCANCODE_R, 0x13, false},
    {SDL_SCANCODE_T, 0x14, false},
    {SDL_SCANCODE_Y, 0x15, false},
    {SDL_SCANCODE_U, 0x16, false},
    {SDL_SCANCODE_I, 0x17, false},
    {SDL_SCANCODE_O, 0x18, false},
    {SDL_SCANCODE_P, 0x19, false},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A, false},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B, false},
    {SDL_SCANCODE_RETURN, 0x1C, false},
    {SDL_SCANCODE_LCTRL, 0x1D, false},
    {SDL_SCANCODE_A, 0x1E, false},
    {SDL_SCANCODE_S, 0x1F, false},
    {SDL_SCANCODE_D, 0x20, false},
    {SDL_SCANCODE_F, 0x21, false},
    {SDL_SCANCODE_G, 0x22, false},
    {SDL_SCANCODE_H, 0x23, false},
    {SDL_SCANCODE_J, 0x24, false},
    {SDL_SCANCODE_K, 0x25, false},
    {SDL_SCANCODE_L, 0x26, false},
    {SDL_SCANCODE_SEMICOLON, 0x27, false},
    {SDL_SCANCODE_APOSTROPHE, 0x28, false},
    {SDL_SCANCODE_GRAVE, 0x29, false},
    {SDL_SCANCODE_LSHIFT, 0x2A, false},
    {SDL_SCANCODE_BACKSLASH, 0x2B, false},
    {SDL_SCANCODE_Z, 0x2C, false},
    {SDL_SCANCODE_X, 0x2D, false},
    {SDL_SCANCODE_C, 0x2E, false},
    {SDL_SCANCODE_V, 0x2F, false},
    {SDL_SCANCODE_B, 0x30, false},
    {SDL_SCANCODE_N, 0x31, false},
    {SDL_SCANCODE_M, 0x32, false},
    {SDL_SCANCODE_COMMA, 0x33, false},
    {SDL_SCANCODE_PERIOD, 0x34, false},
    {SDL_SCANCODE_SLASH, 0x35, false},
    {SDL_SCANCODE_RSHIFT, 0x36, false},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37, false},
    {SDL_SCANCODE_LALT, 0x38, false},
    {SDL_SCANCODE_SPACE, 0x39, false},
    {SDL_SCANCODE_CAPSLOCK, 0x3A, false},
    {SDL_SCANCODE_F1, 0x3B, false},
    {SDL_SCANCODE_F2, 0x3C, false},
    {SDL_SCANCODE_F3, 0x3D, false},
    {SDL_SCANCODE_F4, 0x3E, false},
    {SDL_SCANCODE_F5, 0x3F, false},
    {SDL_SCANCODE_F6, 0x40, false},
    {SDL_SCANCODE_F7, 0x41, false},
    {SDL_SCANCODE_F8, 0x42, false},
    {SDL_SCANCODE_F9, 0x43, false},
    {SDL_SCANCODE_F10, 0x44, false},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45, false},
    {SDL_SCANCODE_SCROLLLOCK, 0x46, false},
    {SDL_SCANCODE_KP_7, 0x47, false},
    {SDL_SCANCODE_KP_8, 0x48, false},
    {SDL_SCANCODE_KP_9, 0x49, false},
    {SDL_SCANCODE_KP_MINUS, 0x4A, false},
    {SDL_SCANCODE_KP_4, 0x4B, false},
    {SDL_SCANCODE_KP_5, 0x4C, false},
    {SDL_SCANCODE_KP_6, 0x4D, false},
    {SDL_SCANCODE_KP_PLUS, 0x4E, false},
    {SDL_SCANCODE_KP_1, 0x4F, false},
    {SDL_SCANCODE_KP_2, 0x50, false},
    {SDL_SCANCODE_KP_3, 0x51, false},
    {SDL_SCANCODE_KP_0, 0x52, false},
    {SDL_SCANCODE_KP_PERIOD, 0x53, false},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56, false},
    {SDL_SCANCODE_F11, 0x57, false},
    {SDL_SCANCODE_F12, 0x58, false},
    {SDL_SCANCODE_KP_ENTER, 0x1C, true},
    {SDL_SCANCODE_RCTRL, 0x1D, true},
    {SDL_SCANCODE_KP_DIVIDE, 0x35, true},
    {SDL_SCANCODE_PRINTSCREEN, 0x37, true},
    {SDL_SCANCODE_RALT, 0x38, true},
    {SDL_SCANCODE_HOME, 0x47, true},
    {SDL_SCANCODE_UP, 0x48, true},
    {SDL_SCANCODE_PAGEUP, 0x49, true},
    {SDL_SCANCODE_LEFT, 0x4B, true},
    {SDL_SCANCODE_RIGHT, 0x4D, true},
    {SDL_SCANCODE_END, 0x4F, true},
    {SDL_SCANCODE_DOWN, 0x50, true},
    {SDL_SCANCODE_PAGEDOWN, 0x51, true},
    {SDL_SCANCODE_INSERT, 0x52, true},
    {SDL_SCANCODE_DELETE, 0x53, true},
    {SDL_SCANCODE_LGUI, 0x5B, true},
    {SDL_SCANCODE_RGUI, 0x5C, true},
    {SDL_SCANCODE_APPLICATION, 0x5D, true},
    // Pause as the host takes it (E0 46); F13-F24.
    {SDL_SCANCODE_PAUSE, 0x46, true},
    {SDL_SCANCODE_F13, 0x64, false},
    {SDL_SCANCODE_F14, 0x65, false},
    {SDL_SCANCODE_F15, 0x66, false},
    {SDL_SCANCODE_F16, 0x67, false},
    {SDL_SCANCODE_F17, 0x68, false},
    {SDL_SCANCODE_F18, 0x69, false},
    {SDL_SCANCODE_F19, 0x6A, false},
    {SDL_SCANCODE_F20, 0x6B, false},
    {SDL_SCANCODE_F21, 0x6C, false},
    {SDL_SCANCODE_F22, 0x6D, false},
    {SDL_SCANCODE_F23, 0x6E, false},
    {SDL_SCANCODE_F24, 0x76, false},
    // Media keys.
    {SDL_SCANCODE_AUDIOPREV, 0x10, true},
    {SDL_SCANCODE_AUDIONEXT, 0x19, true},
    {SDL_SCANCODE_MUTE, 0x20, true},
    {SDL_SCANCODE_AUDIOMUTE, 0x20, true},
    {SDL_SCANCODE_AUDIOPLAY, 0x22, true},
    {SDL_SCANCODE_AUDIOSTOP, 0x24, true},
    {SDL_SCANCODE_VOLUMEDOWN, 0x2E, true},
    {SDL_SCANCODE_VOLUMEUP, 0x30, true},
    {SDL_SCANCODE_MEDIASELECT, 0x6D, true},
};

}  // namespace

// A linear search over the table of about a hundred rows; the first row whose scancode matches
// supplies both the code and the extended flag.
std::optional<ScanCode> ScanCodeOf(SDL_Scancode key) {
    for (const KeyEntry& entry : kKeys)
        if (entry.key == key) return ScanCode{entry.code, entry.extended};
    return std::nullopt;
}

// Worked cases: 300.0 gives 127 and -300.0 gives -128. 0.25 gives 1 and -0.25 gives -1, so a small
// smooth-scroll step still moves the host's wheel. 2.7 gives 2 and -2.7 gives -2, because whole
// values truncate toward zero. Exactly 0 falls through and gives 0. The range checks come first so
// that the final cast only sees values that fit int8_t.
int8_t WheelNotches(float notches) {
    if (notches > 127.0f) return 127;
    if (notches < -128.0f) return -128;
    if (notches > -1.0f && notches < 0.0f) return -1;
    if (notches > 0.0f && notches < 1.0f) return 1;
    return static_cast<int8_t>(std::trunc(notches));
}

std::vector<uint8_t> BuildMouseReport(uint8_t buttons, int8_t dx, int8_t dy, int8_t wheel) {
    return BuildPeerMouseReport(buttons, dx, dy, wheel);
}

std::vector<uint8_t> BuildAbsoluteMove(uint32_t x, uint32_t y) { return BuildPeerAbsoluteMouse(x, y); }

// The flags byte carries kKeyScanDown only for a press and kKeyScanExtended only for a row marked
// extended. The code byte is the same for press and release, so only the down bit tells them
// apart: a plain key released sends flags 0.
std::vector<uint8_t> BuildKey(ScanCode key, bool down) {
    const uint8_t flags = static_cast<uint8_t>((down ? kKeyScanDown : 0) | (key.extended ? kKeyScanExtended : 0));
    return BuildPeerKeyScanCode(key.code, flags);
}

}  // namespace vantric::viewer
