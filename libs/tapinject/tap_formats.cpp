/*
 * Decodes the touch contact and pen sample layouts into platform touch points and pen states,
 * scaling each 16-bit coordinate into a pixel rectangle with MapToArea. Callers first pick that
 * rectangle with InputArea, then pass it to DecodeContacts or DecodePenSample. The functions keep
 * no state between calls.
 */
#include "tap_formats.h"

#include <algorithm>

#include "base/byte_io.h"

namespace vantric::tapinject {

ScreenPoint MapToArea(uint16_t x, uint16_t y, const TapRect& area) {
    // The subtraction is done in 64 bits so right minus left cannot overflow and width times x
    // still fits. A rectangle whose right is below its left gets width 0, which maps every x to
    // left.
    const int64_t width = std::max<int64_t>(0, int64_t{area.right} - area.left);
    const int64_t height = std::max<int64_t>(0, int64_t{area.bottom} - area.top);
    // 65535 lands on the last pixel, never past the edge.
    return {static_cast<int32_t>(area.left + (width * x) / 65536),
            static_cast<int32_t>(area.top + (height * y) / 65536)};
}

TapRect InputArea(const TapRect& virtualScreen, const TapRect& captureMonitor) {
    // A zero-size or inverted monitor rectangle, such as left 0 and right 0, counts as empty.
    const bool empty = captureMonitor.right <= captureMonitor.left || captureMonitor.bottom <= captureMonitor.top;
    return empty ? virtualScreen : captureMonitor;
}

std::vector<platform::TouchPoint> DecodeContacts(uint8_t count, std::span<const uint8_t> bytes, const TapRect& area) {
    std::vector<platform::TouchPoint> points;
    ByteReader in(bytes);
    // Each contact takes 16 bytes: id, flags, x, y, pressure and 2 bytes of padding. When the
    // reader reports a short read, decoding stops and the contacts already decoded are kept.
    for (uint8_t i = 0; i < count; ++i) {
        const uint32_t id = in.U32Le();
        const uint32_t flags = in.U32Le();
        const uint16_t x = in.U16Le();
        const uint16_t y = in.U16Le();
        const uint16_t pressure = in.U16Le();
        in.Skip(2);
        if (!in.ok()) break;
        platform::TouchPoint point;
        // Up is checked before Down, and Down before Move, so a contact with several phase flags
        // takes the first match. A contact with none of them is skipped, and the reader has
        // already moved past it.
        if (flags & TAP_CONTACT_UP)
            point.phase = platform::TouchPhase::Up;
        else if (flags & TAP_CONTACT_DOWN)
            point.phase = platform::TouchPhase::Down;
        else if (flags & TAP_CONTACT_MOVE)
            point.phase = platform::TouchPhase::Move;
        else
            continue;
        const ScreenPoint at = MapToArea(x, y, area);
        point.id = id;
        point.x = at.x;
        point.y = at.y;
        // Pressure is capped at 1024.
        point.pressure = std::min<int32_t>(pressure, 1024);
        points.push_back(point);
    }
    return points;
}

platform::PenState DecodePenSample(std::span<const uint8_t, TAP_PEN_SAMPLE_SIZE> sample, const TapRect& area) {
    ByteReader in(sample);
    const uint32_t flags = in.U32Le();
    const uint16_t x = in.U16Le();
    const uint16_t y = in.U16Le();
    const uint32_t pressure = in.U32Le();
    const int32_t tiltX = in.I32Le();
    const int32_t tiltY = in.I32Le();
    platform::PenState state;
    // A tip in contact also counts as in range, even without the in-range flag.
    state.inRange = flags & (TAP_PEN_IN_RANGE | TAP_PEN_TIP);
    state.tip = flags & TAP_PEN_TIP;
    state.barrel = flags & TAP_PEN_BARREL;
    state.eraser = flags & TAP_PEN_ERASER;
    const ScreenPoint at = MapToArea(x, y, area);
    state.x = at.x;
    state.y = at.y;
    state.pressure = static_cast<int32_t>(std::min<uint32_t>(pressure, 1024));
    // Tilt is clamped to [-90, 90], whatever the sample carries.
    state.tiltX = std::clamp(tiltX, -90, 90);
    state.tiltY = std::clamp(tiltY, -90, 90);
    return state;
}

}  // namespace vantric::tapinject
