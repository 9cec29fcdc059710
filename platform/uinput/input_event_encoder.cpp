#include "platform/uinput/input_event_encoder.h"

#include <linux/input-event-codes.h>

namespace vantric::platform {

int MultitouchEncoder::FindSlot(uint32_t id) const {
    for (int i = 0; i < kMaxTouchSlots; ++i)
        if (slots_[i].active && slots_[i].id == id) return i;
    return -1;
}

int MultitouchEncoder::FreeSlot() const {
    for (int i = 0; i < kMaxTouchSlots; ++i)
        if (!slots_[i].active) return i;
    return -1;
}

std::vector<InputEvent> MultitouchEncoder::Encode(std::span<const TouchPoint> points) {
    std::vector<InputEvent> events;
    for (const TouchPoint& point : points) {
        int slot = FindSlot(point.id);
        if (point.phase == TouchPhase::Up) {
            if (slot < 0) continue;
            slots_[slot].active = false;
            events.push_back({EV_ABS, ABS_MT_SLOT, slot});
            events.push_back({EV_ABS, ABS_MT_TRACKING_ID, -1});
            continue;
        }
        events.push_back({EV_ABS, ABS_MT_SLOT, 0});
        if (slot < 0) {
            slot = FreeSlot();
            if (slot < 0) {
                events.pop_back();
                continue;
            }
            slots_[slot] = {true, point.id};
            events.back().value = slot;
            events.push_back({EV_ABS, ABS_MT_TRACKING_ID, nextTrackingId_});
            nextTrackingId_ = nextTrackingId_ == INT32_MAX ? 1 : nextTrackingId_ + 1;
        } else {
            events.back().value = slot;
        }
        events.push_back({EV_ABS, ABS_MT_POSITION_X, point.x});
        events.push_back({EV_ABS, ABS_MT_POSITION_Y, point.y});
        events.push_back({EV_ABS, ABS_MT_PRESSURE, point.pressure});
    }
    if (events.empty()) return events;

    bool touching = false;
    for (const Slot& s : slots_) touching = touching || s.active;
    if (touching != touching_) {
        events.push_back({EV_KEY, BTN_TOUCH, touching ? 1 : 0});
        touching_ = touching;
    }
    events.push_back({EV_SYN, SYN_REPORT, 0});
    return events;
}

std::vector<InputEvent> PenEncoder::Encode(const PenState& state) {
    std::vector<InputEvent> events;
    const bool wasPen = previous_.inRange && !previous_.eraser;
    const bool wasRubber = previous_.inRange && previous_.eraser;
    const bool isPen = state.inRange && !state.eraser;
    const bool isRubber = state.inRange && state.eraser;
    const bool tip = state.inRange && state.tip;
    const bool barrel = state.inRange && state.barrel;
    const bool hadTip = previous_.inRange && previous_.tip;
    const bool hadBarrel = previous_.inRange && previous_.barrel;

    // Lifting and leaving come before a tool change, entering before touching.
    if (hadTip && !tip) events.push_back({EV_KEY, BTN_TOUCH, 0});
    if (hadBarrel && !barrel) events.push_back({EV_KEY, BTN_STYLUS, 0});
    if (wasPen && !isPen) events.push_back({EV_KEY, BTN_TOOL_PEN, 0});
    if (wasRubber && !isRubber) events.push_back({EV_KEY, BTN_TOOL_RUBBER, 0});
    if (isPen && !wasPen) events.push_back({EV_KEY, BTN_TOOL_PEN, 1});
    if (isRubber && !wasRubber) events.push_back({EV_KEY, BTN_TOOL_RUBBER, 1});
    if (state.inRange) {
        events.push_back({EV_ABS, ABS_X, state.x});
        events.push_back({EV_ABS, ABS_Y, state.y});
        events.push_back({EV_ABS, ABS_PRESSURE, tip ? state.pressure : 0});
        events.push_back({EV_ABS, ABS_TILT_X, state.tiltX});
        events.push_back({EV_ABS, ABS_TILT_Y, state.tiltY});
    }
    if (tip && !hadTip) events.push_back({EV_KEY, BTN_TOUCH, 1});
    if (barrel && !hadBarrel) events.push_back({EV_KEY, BTN_STYLUS, 1});
    previous_ = state;
    if (events.empty()) return events;
    events.push_back({EV_SYN, SYN_REPORT, 0});
    return events;
}

}  // namespace vantric::platform
