// The viewer's readers of the host's cursor, sound-format and monitor messages against
// arbitrary bytes: no crash, a cursor picture only when its PNG header names a size within
// the bound, a sound format only with values the player can take, monitors only with
// rectangles whose sides can be subtracted.
#include <cstddef>
#include <cstdint>
#include <span>

#include "app/viewer/host_answers.h"
#include "app/viewer/monitor_list.h"
#include "common/picture/picture_size.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantric::viewer;
    const std::span<const uint8_t> bytes(data, size);
    if (const auto cursor = ParseCursorRecord(bytes); cursor && cursor->hasImage) {
        const auto pictureSize = vantric::ReadPictureSize(cursor->image);
        if (!pictureSize || pictureSize->width == 0 || pictureSize->width > kMaxCursorSide ||
            pictureSize->height == 0 || pictureSize->height > kMaxCursorSide)
            __builtin_trap();
    }
    if (const auto format = ParseLoopbackFormat(bytes)) {
        if (format->channels < 1 || format->channels > 2 || format->sampleRate < 8000 || format->sampleRate > 192000 ||
            format->samplesPerPacket < 0 || format->samplesPerPacket > 5760)
            __builtin_trap();
    }
    const auto monitors = ParseMonitorList(bytes);
    const DesktopRect desktop = DesktopAround(monitors);
    for (const MonitorRecord& m : monitors) {
        if (m.right <= m.left || m.bottom <= m.top) __builtin_trap();
        MapPointer(1, 1, {0, 0, 2, 2}, m, desktop);
    }
    return 0;
}
