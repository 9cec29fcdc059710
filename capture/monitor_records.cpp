/*
 * Turns the RandR monitor list into MonitorRecords, derives the virtual-screen layout from them
 * and serializes them for the ListMonitors reply. Records keep the list's order, use their
 * position as index and stop at 255 so the count fits one byte.
 */
#include "capture/monitor_records.h"

#include <algorithm>

#include "base/byte_io.h"
#include "common/protocol/capture_op.h"

namespace vantric::capture {

std::vector<MonitorRecord> BuildMonitorRecords(const std::vector<platform::x11::X11Monitor>& monitors) {
    std::vector<MonitorRecord> records;
    for (size_t i = 0; i < monitors.size() && i < kMaxMonitorRecords; ++i) {
        const auto& monitor = monitors[i];
        // isVirtual is 1 only when the monitor's name equals kVirtualDisplayName.
        records.push_back(MonitorRecord{static_cast<uint32_t>(i), monitor.name == kVirtualDisplayName ? 1u : 0u,
                                        monitor.left, monitor.top, monitor.right, monitor.bottom});
    }
    return records;
}

VirtualScreenLayout LayoutOf(const std::vector<MonitorRecord>& records, int32_t monitorIndex) {
    VirtualScreenLayout layout;
    for (const auto& record : records) {
        // The union grows from the default layout, so it always includes the origin: a single
        // monitor at (100,100)-(1920,1080) gives a union from (0,0).
        layout.unionRect.left = std::min(layout.unionRect.left, record.left);
        layout.unionRect.top = std::min(layout.unionRect.top, record.top);
        layout.unionRect.right = std::max(layout.unionRect.right, record.right);
        layout.unionRect.bottom = std::max(layout.unionRect.bottom, record.bottom);
        if (static_cast<int64_t>(record.index) == monitorIndex) {
            layout.selected = ScreenRect{record.left, record.top, record.right, record.bottom};
        }
    }
    return layout;
}

size_t EncodeMonitorReply(const std::vector<MonitorRecord>& records, std::span<uint8_t> out) {
    const size_t count = std::min(records.size(), kMaxMonitorRecords);
    // Example: two records need 1 + 2 × 24 = 49 bytes.
    const size_t size = 1 + count * kMonitorRecordSize;
    if (out.size() < size) return 0;
    ByteWriter writer(out.first(size));
    writer.U8(static_cast<uint8_t>(count));
    for (size_t i = 0; i < count; ++i) {
        const auto& record = records[i];
        writer.U32Be(record.index);
        writer.U32Be(record.isVirtual);
        // Signed coordinates go out as their two's-complement bits: -1920 becomes 0xFFFFF880.
        writer.U32Be(static_cast<uint32_t>(record.left));
        writer.U32Be(static_cast<uint32_t>(record.top));
        writer.U32Be(static_cast<uint32_t>(record.right));
        writer.U32Be(static_cast<uint32_t>(record.bottom));
    }
    return size;
}

}  // namespace vantric::capture
