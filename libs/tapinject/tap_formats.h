// The touch contact and pen sample layouts of tapinject.h, decoded and mapped to
// virtual-screen pixels. Pure code.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/uinput/input_event_encoder.h"
#include "tapinject/tapinject.h"

namespace vantric::tapinject {

struct ScreenPoint {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const ScreenPoint&) const = default;
};

// 0-65535 over `area` to a pixel inside it. An empty area maps to its origin.
ScreenPoint MapToArea(uint16_t x, uint16_t y, const TapRect& area);

// The rectangle contacts are relative to: the capture monitor, or the virtual screen when the
// capture monitor is empty.
TapRect InputArea(const TapRect& virtualScreen, const TapRect& captureMonitor);

// `count` contacts of 16 bytes each; contacts with an unknown phase are left out.
std::vector<platform::TouchPoint> DecodeContacts(uint8_t count, std::span<const uint8_t> bytes, const TapRect& area);

platform::PenState DecodePenSample(std::span<const uint8_t, TAP_PEN_SAMPLE_SIZE> sample, const TapRect& area);

}  // namespace vantric::tapinject
