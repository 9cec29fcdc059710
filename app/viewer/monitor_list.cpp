/*
 * Turns the host's monitor-list message into records and drops those outside sane bounds. It also
 * does the coordinate arithmetic the viewer needs: the desktop rectangle around all monitors, and
 * the mapping of a window point inside the drawn picture onto the host's 0-65535 absolute scale.
 */
#include "app/viewer/monitor_list.h"

#include <algorithm>

#include "base/byte_io.h"

namespace vantric::viewer {
namespace {

// No real desktop reaches this far; beyond it a rectangle's sides could overflow when
// subtracted.
constexpr int32_t kMaxCoordinate = 1 << 24;

// The host is asked to switch by one byte of index (01 05 index).
constexpr uint32_t kMaxIndex = 0xFF;

// Keeping coordinates within plus or minus 2^24 means right - left and bottom - top cannot
// overflow int32_t. Requiring a positive width and height means no later division by a side is by
// zero.
bool Plausible(const MonitorRecord& m) {
    if (m.index > kMaxIndex) return false;
    for (int32_t v : {m.left, m.top, m.right, m.bottom})
        if (v < -kMaxCoordinate || v > kMaxCoordinate) return false;
    return m.left < m.right && m.top < m.bottom;
}

}  // namespace

std::vector<MonitorRecord> ParseMonitorList(std::span<const uint8_t> list) {
    ByteReader reader(list);
    const uint8_t count = reader.U8();
    std::vector<MonitorRecord> monitors;
    // Stops at the count, or as soon as less than one whole 24-byte record remains, whichever
    // comes first. A rejected record is skipped without ending the loop.
    for (uint8_t i = 0; i < count && reader.Remaining() >= 24; ++i) {
        MonitorRecord m;
        m.index = reader.U32Be();
        m.isVirtual = reader.U32Be() != 0 ? 1 : 0;
        m.left = reader.I32Be();
        m.top = reader.I32Be();
        m.right = reader.I32Be();
        m.bottom = reader.I32Be();
        if (Plausible(m)) monitors.push_back(m);
    }
    return monitors;
}

DesktopRect DesktopAround(std::span<const MonitorRecord> monitors) {
    DesktopRect d;
    for (const MonitorRecord& m : monitors) {
        d.left = std::min(d.left, m.left);
        d.top = std::min(d.top, m.top);
        d.right = std::max(d.right, m.right);
        d.bottom = std::max(d.bottom, m.bottom);
    }
    return d;
}

std::optional<std::pair<uint32_t, uint32_t>> MapPointer(int x, int y, const PictureRect& p, const MonitorRecord& m,
                                                        const DesktopRect& d) {
    if (!(p.left < x && x < p.right && p.top < y && y < p.bottom)) return std::nullopt;
    if (m.right <= m.left || m.bottom <= m.top || d.right <= d.left || d.bottom <= d.top) return std::nullopt;
    // Example: a picture 1000 wide starting at x=100, a monitor from 1920 to 3840, and a desktop
    // from 0 to 3840. x=600 is halfway across the picture, giving 960 + 1920 = 2880, and 2880 /
    // 3840 × 65535 gives 49151.
    const float mx =
        static_cast<float>(m.right - m.left) * static_cast<float>(x - p.left) / static_cast<float>(p.right - p.left) +
        static_cast<float>(m.left - d.left);
    const float my =
        static_cast<float>(m.bottom - m.top) * static_cast<float>(y - p.top) / static_cast<float>(p.bottom - p.top) +
        static_cast<float>(m.top - d.top);
    const float ax = std::clamp(mx / static_cast<float>(d.right - d.left) * 65535.0f, 0.0f, 65535.0f);
    const float ay = std::clamp(my / static_cast<float>(d.bottom - d.top) * 65535.0f, 0.0f, 65535.0f);
    return std::pair{static_cast<uint32_t>(ax), static_cast<uint32_t>(ay)};
}

}  // namespace vantric::viewer
