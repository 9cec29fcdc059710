// The MonitorRecord list of the helper: one record per monitor in RandR order, the
// virtual-screen union and the selected monitor's rectangle, and the big-endian reply of
// CaptureOp::ListMonitors.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "capture/touch/touch_injector.h"
#include "platform/x11/monitors.h"

namespace vantric::capture {

struct MonitorRecord {
    uint32_t index = 0;      // position in the monitor list
    uint32_t isVirtual = 0;  // 1 for the virtual display
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    bool operator==(const MonitorRecord&) const = default;
};

// The count of a ListMonitors reply is one byte.
inline constexpr size_t kMaxMonitorRecords = 255;

std::vector<MonitorRecord> BuildMonitorRecords(const std::vector<platform::x11::X11Monitor>& monitors);

// The union (started from the origin) and the rectangle of the last record whose index
// equals monitorIndex, all zeros when none does.
VirtualScreenLayout LayoutOf(const std::vector<MonitorRecord>& records, int32_t monitorIndex);

// u8 count, then count x 24 bytes, each field big-endian. Returns the bytes written, or 0
// when `out` is too small.
size_t EncodeMonitorReply(const std::vector<MonitorRecord>& records, std::span<uint8_t> out);

}  // namespace vantric::capture
