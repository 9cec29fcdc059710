// Turns touch contacts and pen states into evdev events: the multitouch type-B protocol
// (slots and tracking ids) for touch, a tablet tool for the pen. Pure code; the device that
// receives the events is uinput_device.h.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace vantric::platform {

struct InputEvent {
    uint16_t type = 0;
    uint16_t code = 0;
    int32_t value = 0;

    bool operator==(const InputEvent&) const = default;
};

enum class TouchPhase { Down, Move, Up };

struct TouchPoint {
    uint32_t id = 0;
    TouchPhase phase = TouchPhase::Down;
    int32_t x = 0;
    int32_t y = 0;
    int32_t pressure = 0;
};

inline constexpr int kMaxTouchSlots = 20;

class MultitouchEncoder {
public:
    // Events for one frame of contacts, ending with SYN_REPORT; empty when the frame changes
    // nothing. A move of an unknown contact starts it; a contact that finds no free slot and
    // the lift of an unknown contact are left out.
    std::vector<InputEvent> Encode(std::span<const TouchPoint> points);

private:
    struct Slot {
        bool active = false;
        uint32_t id = 0;
    };
    int FindSlot(uint32_t id) const;
    int FreeSlot() const;

    std::array<Slot, kMaxTouchSlots> slots_{};
    int32_t nextTrackingId_ = 1;
    bool touching_ = false;
};

struct PenState {
    bool inRange = false;
    bool tip = false;
    bool barrel = false;
    bool eraser = false;
    int32_t x = 0;
    int32_t y = 0;
    int32_t pressure = 0;
    int32_t tiltX = 0;
    int32_t tiltY = 0;
};

class PenEncoder {
public:
    // Events for one sample, ending with SYN_REPORT. Keys are sent when they change; axes
    // while the pen is in range.
    std::vector<InputEvent> Encode(const PenState& state);

private:
    PenState previous_;
};

}  // namespace vantric::platform
