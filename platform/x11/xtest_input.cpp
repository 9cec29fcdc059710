#include "platform/x11/xtest_input.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "base/log.h"

// Each request is synced, so that a later query on another connection sees its effect.

namespace vantric::platform::x11 {

std::unique_ptr<XTestInput> XTestInput::Open(std::string_view displayName, std::string& error) {
    auto connection = X11Connection::Open(displayName, error);
    if (!connection) return nullptr;
    int event = 0, firstError = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(connection->display(), &event, &firstError, &major, &minor)) {
        error = "the X server offers no XTEST extension";
        return nullptr;
    }
    return std::unique_ptr<XTestInput>(new XTestInput(std::move(connection)));
}

XTestInput::XTestInput(std::unique_ptr<X11Connection> connection) : connection_(std::move(connection)) {
    Display* display = connection_->display();
    XDisplayKeycodes(display, &minKeycode_, &maxKeycode_);
    int perKeycode = 0;
    const int count = maxKeycode_ - minKeycode_ + 1;
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(minKeycode_), count, &perKeycode);
    for (int i = 0; map && i < count; ++i) {
        bool empty = true;
        for (int j = 0; j < perKeycode; ++j) empty = empty && map[i * perKeycode + j] == NoSymbol;
        // Keycodes 8 and 255 are left alone: some clients treat them specially.
        const int keycode = minKeycode_ + i;
        if (empty && keycode > 8 && keycode < 255) spareKeycodes_.push_back(static_cast<uint8_t>(keycode));
    }
    if (map) XFree(map);
    if (spareKeycodes_.empty())
        VLOG_WARN("x11", "the keyboard map has no spare keycode: characters outside it cannot be typed");
}

XTestInput::~XTestInput() {
    std::lock_guard lock(connection_->lock());
    Display* display = connection_->display();
    // Give the borrowed keycodes back empty.
    for (const auto& [keycode, keysym] : spareMapping_) {
        KeySym none[2] = {NoSymbol, NoSymbol};
        XChangeKeyboardMapping(display, keycode, 2, none, 1);
    }
    XSync(display, False);
}

bool XTestInput::Key(uint16_t eventCode, bool down) {
    const int keycode = eventCode + 8;
    if (eventCode == 0 || keycode < minKeycode_ || keycode > maxKeycode_) return false;
    std::lock_guard lock(connection_->lock());
    XTestFakeKeyEvent(connection_->display(), static_cast<unsigned>(keycode), down ? True : False, CurrentTime);
    XSync(connection_->display(), False);
    return true;
}

unsigned long XTestInput::KeysymFor(char32_t character) const {
    switch (character) {
        case U'\b': return XK_BackSpace;
        case U'\t': return XK_Tab;
        case U'\n':
        case U'\r': return XK_Return;
        case 0x1B: return XK_Escape;
        case 0x7F: return XK_Delete;
        default: break;
    }
    if ((character >= 0x20 && character < 0x7F) || (character >= 0xA0 && character <= 0xFF)) return character;
    return 0x01000000u | character;
}

uint8_t XTestInput::KeycodeForKeysym(unsigned long keysym) {
    Display* display = connection_->display();
    const KeyCode existing = XKeysymToKeycode(display, keysym);
    if (existing != 0 && XkbKeycodeToKeysym(display, existing, 0, 0) == keysym) return existing;
    for (const auto& [keycode, mapped] : spareMapping_) {
        if (mapped == keysym) return keycode;
    }
    if (spareKeycodes_.empty()) return 0;
    const uint8_t keycode = spareKeycodes_[nextSpare_];
    nextSpare_ = (nextSpare_ + 1) % spareKeycodes_.size();
    // Both shift levels, so a held Shift does not change the character.
    KeySym symbols[2] = {keysym, keysym};
    XChangeKeyboardMapping(display, keycode, 2, symbols, 1);
    XSync(display, False);
    spareMapping_[keycode] = keysym;
    return keycode;
}

bool XTestInput::Character(char32_t character, bool down) {
    if (character == 0 || character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF)) return false;
    std::lock_guard lock(connection_->lock());
    Display* display = connection_->display();
    uint8_t keycode = 0;
    if (down) {
        keycode = KeycodeForKeysym(KeysymFor(character));
        if (keycode == 0) return false;
        heldCharacters_[character] = keycode;
    } else {
        const auto held = heldCharacters_.find(character);
        if (held == heldCharacters_.end()) return true;  // a release of a character never pressed
        keycode = held->second;
        heldCharacters_.erase(held);
    }
    XTestFakeKeyEvent(display, keycode, down ? True : False, CurrentTime);
    XSync(display, False);
    return true;
}

bool XTestInput::Button(unsigned button, bool down) {
    if (button < 1 || button > 9) return false;
    std::lock_guard lock(connection_->lock());
    XTestFakeButtonEvent(connection_->display(), button, down ? True : False, CurrentTime);
    XSync(connection_->display(), False);
    return true;
}

bool XTestInput::MoveTo(int32_t x, int32_t y) {
    std::lock_guard lock(connection_->lock());
    Display* display = connection_->display();
    XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
    XSync(display, False);
    return true;
}

bool XTestInput::MoveBy(int32_t dx, int32_t dy) {
    std::lock_guard lock(connection_->lock());
    XTestFakeRelativeMotionEvent(connection_->display(), dx, dy, CurrentTime);
    XSync(connection_->display(), False);
    return true;
}

std::vector<X11Monitor> XTestInput::Monitors() { return ListMonitors(*connection_); }

}  // namespace vantric::platform::x11
