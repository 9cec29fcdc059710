// Synthetic input on the X display through XTest: keys by keycode, characters through a
// few spare keycodes of the keyboard map, pointer buttons and motion.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/x11/monitors.h"
#include "platform/x11/x11_connection.h"

namespace vantric::platform::x11 {

class XTestInput {
public:
    // Null with `error` filled when the display cannot be opened or lacks XTEST.
    static std::unique_ptr<XTestInput> Open(std::string_view displayName, std::string& error);
    ~XTestInput();
    XTestInput(const XTestInput&) = delete;
    XTestInput& operator=(const XTestInput&) = delete;

    // Press or release of a Linux input event code (keycode = code + 8). False when the
    // keycode lies outside the server's range.
    bool Key(uint16_t eventCode, bool down);
    // Press or release of the key that types a Unicode character: a key of the keyboard
    // map that gives it without modifiers, else a spare keycode mapped to it for the time.
    bool Character(char32_t character, bool down);
    // Pointer button 1-9 (4/5 vertical wheel, 6/7 horizontal wheel, 8/9 back/forward).
    bool Button(unsigned button, bool down);
    // Pointer motion in root-window pixels.
    bool MoveTo(int32_t x, int32_t y);
    bool MoveBy(int32_t dx, int32_t dy);

    std::vector<X11Monitor> Monitors();

private:
    explicit XTestInput(std::unique_ptr<X11Connection> connection);
    unsigned long KeysymFor(char32_t character) const;
    // Under the connection lock: the keycode that types `keysym`, or 0.
    uint8_t KeycodeForKeysym(unsigned long keysym);

    std::unique_ptr<X11Connection> connection_;
    int minKeycode_ = 8;
    int maxKeycode_ = 255;
    std::vector<uint8_t> spareKeycodes_;  // keycodes without symbols at start
    size_t nextSpare_ = 0;                // round robin, so a remap never hits a key just typed
    std::map<uint8_t, unsigned long> spareMapping_;
    std::map<char32_t, uint8_t> heldCharacters_;
};

}  // namespace vantric::platform::x11
