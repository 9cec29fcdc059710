// The host's monitors as the viewer keeps them: the list from the host's answers, the
// desktop rectangle around them, and the pointer mapping from the picture to the host's
// absolute coordinates.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "common/playback/letterbox.h"

namespace vantric::viewer {

struct MonitorRecord {
    uint32_t index = 0;
    uint32_t isVirtual = 0;  // 0 or 1
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    bool operator==(const MonitorRecord&) const = default;
};

struct DesktopRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    bool operator==(const DesktopRect&) const = default;
};

// [count][count x six big-endian u32: index, virtual flag, left, top, right, bottom]. Only
// the records the message holds are read, whatever the count says; records without area,
// with a side beyond +-2^24 or with an index that a switch's one byte cannot name are left out.
std::vector<MonitorRecord> ParseMonitorList(std::span<const uint8_t> list);
// The union of the monitors and the point (0, 0); (0, 0, 0, 0) for none.
DesktopRect DesktopAround(std::span<const MonitorRecord> monitors);

// The absolute position (0-65535 on both axes over the desktop) of the window point (x, y)
// strictly inside the picture rectangle; nullopt outside it, on its edge, and while the
// monitor or the desktop has no area.
std::optional<std::pair<uint32_t, uint32_t>> MapPointer(int x, int y, const PictureRect& picture,
                                                        const MonitorRecord& monitor, const DesktopRect& desktop);

}  // namespace vantric::viewer
