/*
 * Forwards the viewing PC's SDL game controllers to the host as Xbox 360 pads. PadSlots opens and
 * closes controllers from SDL device events, keeping them in plug order. GamepadForwarder
 * announces count changes first and polls only announced pads, sending a report only when a pad's
 * state differs from the last one kept. ReadPad converts SDL buttons and axes to XInput-style
 * values, and the Build functions lay them out as peer messages.
 */
#include "app/viewer/gamepad_forwarder.h"

#include <SDL2/SDL.h>

#include <algorithm>

#include "base/byte_io.h"
#include "base/log.h"
#include "common/peer/input_messages.h"

namespace vantric::viewer {
namespace {

// The pad type byte in a count-change message.
constexpr uint8_t kXbox360Pads = 3;
// SDL asks for a duration; the host's rumble lasts until it sends the next one.
constexpr uint32_t kRumbleMs = 0xFFFF;

struct ButtonBit {
    SDL_GameControllerButton button;
    uint16_t bit;
};

constexpr ButtonBit kButtons[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, 0x0001},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0x0002},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0x0004},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0x0008},
    {SDL_CONTROLLER_BUTTON_START, 0x0010},
    {SDL_CONTROLLER_BUTTON_BACK, 0x0020},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, 0x0040},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 0x0080},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0x0100},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0x0200},
    {SDL_CONTROLLER_BUTTON_GUIDE, 0x0400},
    {SDL_CONTROLLER_BUTTON_A, 0x1000},
    {SDL_CONTROLLER_BUTTON_B, 0x2000},
    {SDL_CONTROLLER_BUTTON_X, 0x4000},
    {SDL_CONTROLLER_BUTTON_Y, 0x8000},
};

// Negative values are clamped to 0 and 0..32767 is scaled to 0..255. For example, 16384 * 255 /
// 32767 = 127.
uint8_t Trigger(int16_t value) { return static_cast<uint8_t>(std::max<int>(value, 0) * 255 / 32767); }

// SDL's vertical axes grow downwards, XInput's upwards.
int16_t Upwards(int16_t value) { return static_cast<int16_t>(std::min(-static_cast<int>(value), 32767)); }

}  // namespace

std::vector<uint8_t> BuildPadReport(uint8_t index, const PadState& state) {
    std::vector<uint8_t> report;
    ByteWriter w(report);
    w.U16Le(state.buttons);
    w.U8(state.leftTrigger);
    w.U8(state.rightTrigger);
    // The cast keeps the two's-complement bits, so -1 is written as FF FF.
    for (int16_t axis : {state.leftX, state.leftY, state.rightX, state.rightY}) w.U16Le(static_cast<uint16_t>(axis));
    return BuildPeerXboxPadReport(index, report);
}

std::vector<uint8_t> BuildPadCountChange(bool added, uint8_t count) {
    // Two pads added gives 00 01 03 01 (count - 1). Two removed gives 01 01 03 02.
    const uint8_t setup[] = {static_cast<uint8_t>(added ? 0 : 1), 0x01, kXbox360Pads,
                             static_cast<uint8_t>(added ? count - 1 : count)};
    return BuildPeerGamepadSetup(setup);
}

PadState ReadPad(SDL_GameController* controller) {
    PadState s;
    // Each pressed button ORs in its XInput bit. Buttons missing from kButtons are never reported.
    for (const ButtonBit& b : kButtons)
        if (SDL_GameControllerGetButton(controller, b.button)) s.buttons |= b.bit;
    s.leftTrigger = Trigger(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    s.rightTrigger = Trigger(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    s.leftX = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTX);
    // Upwards negates the value, and -32768 would become 32768, so it is clamped to 32767.
    s.leftY = Upwards(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTY));
    s.rightX = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_RIGHTX);
    s.rightY = Upwards(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_RIGHTY));
    return s;
}

PadSlots::~PadSlots() {
    for (SDL_GameController* controller : controllers_) SDL_GameControllerClose(controller);
}

bool PadSlots::Added(int deviceIndex) {
    // Controllers beyond kMaxPads are not opened and leave the slots unchanged.
    if (controllers_.size() >= kMaxPads) return false;
    // A device whose instance is already open is not opened a second time.
    const SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    for (SDL_GameController* controller : controllers_)
        if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller)) == instance) return false;
    SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex);
    if (!controller) {
        VLOG_WARN("viewer pads", "a game controller cannot be opened: %s", SDL_GetError());
        return false;
    }
    controllers_.push_back(controller);
    return true;
}

bool PadSlots::Removed(SDL_JoystickID instance) {
    for (auto it = controllers_.begin(); it != controllers_.end(); ++it) {
        if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(*it)) != instance) continue;
        SDL_GameControllerClose(*it);
        // Erasing shifts later pads down one slot, so slot numbers stay in plug order of the
        // remaining pads.
        controllers_.erase(it);
        return true;
    }
    return false;
}

void GamepadForwarder::Rescan(const PadSlots& slots) {
    // With 1 pad announced and 3 in the slots, an "added" message is sent for 2, and states_ grows
    // only if it went out.
    const size_t count = slots.count();
    if (count > states_.size()) {
        if (send_(BuildPadCountChange(true, static_cast<uint8_t>(count - states_.size())))) states_.resize(count);
    } else if (count < states_.size()) {
        if (send_(BuildPadCountChange(false, static_cast<uint8_t>(states_.size() - count)))) states_.resize(count);
    }
}

void GamepadForwarder::Poll(const PadSlots& slots) {
    // Only announced pads are polled. at returns null for a slot that has gone since the last
    // Rescan, and that slot is skipped.
    for (size_t i = 0; i < states_.size(); ++i) {
        SDL_GameController* controller = slots.at(i);
        if (!controller) continue;
        const PadState state = ReadPad(controller);
        if (state == states_[i]) continue;
        send_(BuildPadReport(static_cast<uint8_t>(i), state));
        states_[i] = state;
    }
}

void GamepadForwarder::Rumble(const PadSlots& slots, uint8_t pad, uint16_t low, uint16_t high) {
    // A pad index without an open controller is ignored. The long duration keeps the rumble until
    // the host's next rumble replaces it.
    if (SDL_GameController* controller = slots.at(pad)) SDL_GameControllerRumble(controller, low, high, kRumbleMs);
}

}  // namespace vantric::viewer
