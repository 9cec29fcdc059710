// Game controllers of the viewing PC as Xbox 360 pads on the host: the open controllers in
// plug order (at most four, standing for the XInput user indices), and per session the pad
// count the host was told and the last state sent of each pad. Only changes are sent.
//
// Threads: the viewer's UI thread only, which pumps SDL's controller events.
#pragma once

#include <SDL2/SDL_gamecontroller.h>

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace vantric::viewer {

inline constexpr size_t kMaxPads = 4;

struct PadState {
    uint16_t buttons = 0;  // XInput button bits
    uint8_t leftTrigger = 0;
    uint8_t rightTrigger = 0;
    int16_t leftX = 0;
    int16_t leftY = 0;  // up is positive
    int16_t rightX = 0;
    int16_t rightY = 0;
    bool operator==(const PadState&) const = default;
};

// 00 03 index 00, then the state little-endian: 16 bytes.
std::vector<uint8_t> BuildPadReport(uint8_t index, const PadState& state);
// 00 05, 00 added / 01 removed, 01, 03 (Xbox 360 pads), then added - 1 or removed.
std::vector<uint8_t> BuildPadCountChange(bool added, uint8_t count);
PadState ReadPad(SDL_GameController* controller);

// The process's open controllers; SDL's device events keep it current.
class PadSlots {
public:
    PadSlots() = default;
    ~PadSlots();
    PadSlots(const PadSlots&) = delete;
    PadSlots& operator=(const PadSlots&) = delete;

    // SDL_CONTROLLERDEVICEADDED (device index) and SDL_CONTROLLERDEVICEREMOVED (instance id);
    // true when the slots changed.
    bool Added(int deviceIndex);
    bool Removed(SDL_JoystickID instance);
    size_t count() const { return controllers_.size(); }
    SDL_GameController* at(size_t slot) const { return slot < controllers_.size() ? controllers_[slot] : nullptr; }

private:
    std::vector<SDL_GameController*> controllers_;
};

class GamepadForwarder {
public:
    // Sends one message to the host; true when it went out.
    using Sender = std::function<bool(std::span<const uint8_t>)>;
    explicit GamepadForwarder(Sender send) : send_(std::move(send)) {}

    // Tells the host how many pads were added or removed since the host was last told. A
    // change counts as told only when its message went out, so a failed send is made again
    // by the next rescan.
    void Rescan(const PadSlots& slots);
    // Sends the state of each announced pad that changed since it was last sent.
    void Poll(const PadSlots& slots);
    // Rumble the host asked for, on the pad of that index.
    static void Rumble(const PadSlots& slots, uint8_t pad, uint16_t low, uint16_t high);

private:
    Sender send_;
    std::vector<PadState> states_;
};

}  // namespace vantric::viewer
