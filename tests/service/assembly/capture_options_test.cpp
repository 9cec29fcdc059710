// A peer's StreamConfig bytes as the service turns them into the helper's capture options:
// ParseStreamConfig, the bridge's CaptureOptionsFor and the stream's frame-rate floor.
#include <gtest/gtest.h>

#include <vector>

#include "base/byte_io.h"
#include "common/peer/stream_config.h"
#include "service/assembly/screen_stream_bridge.h"
#include "service/core/screen/screen_source.h"

namespace vantric::service {
namespace {

std::vector<uint8_t> StreamConfigBytes(size_t size, uint8_t frameRate, uint8_t encoderParam) {
    std::vector<uint8_t> m(size, 0);
    m[0] = 1;
    m[2] = 0x12;
    m[3] = 1;
    ByteWriter(m.data() + 4, 4).U32Be(1920);
    ByteWriter(m.data() + 8, 4).U32Be(1080);
    m[12] = 0xC;
    m[13] = 0xD;
    m[17] = 0x11;
    m[18] = 1;
    m[19] = frameRate;
    m[20] = encoderParam;
    ByteWriter(m.data() + 21, 4).U32Be(640);
    ByteWriter(m.data() + 25, 4).U32Be(2560);
    ByteWriter(m.data() + 29, 4).U32Be(480);
    ByteWriter(m.data() + 33, 4).U32Be(1440);
    if (size > 37) m[37] = 2;
    if (size > 38) m[38] = 1;
    if (size > 39) m[39] = 0;
    if (size >= 48) {
        ByteWriter(m.data() + 40, 4).U32Be(1280);
        ByteWriter(m.data() + 44, 4).U32Be(720);
    }
    if (size > 48) m[48] = 1;
    return m;
}

screen::CaptureOptions Expected(int32_t frameRate, int32_t encoderParam) {
    screen::CaptureOptions o;
    o.MonitorIndex = 2;
    o.ConfigByte2 = 0x12;
    o.MaxLongSide = 1920;
    o.MaxShortSide = 1080;
    o.FrameRate = frameRate;
    o.ConfigByte12 = 0xC;
    o.ChangeDisplayMode = 1;
    o.ConfigByte13 = 0xD;
    o.ConfigByte17 = 0x11;
    o.CursorAsIconFile = 1;
    o.EncoderParam = encoderParam;
    o.MinWidth = 640;
    o.MaxWidth = 2560;
    o.MinHeight = 480;
    o.MaxHeight = 1440;
    return o;
}

struct OptionsCase {
    const char* name;
    size_t size;
    uint8_t frameRate;
    uint8_t encoderParam;
    std::optional<screen::CaptureOptions> expected;
};

std::vector<OptionsCase> Cases() {
    // The whole message: every optional field present; the codec stays H.264 (no HEVC encoder).
    screen::CaptureOptions whole = Expected(60, 55);
    whole.RequestedWidth = 1280;
    whole.RequestedHeight = 720;
    whole.StandardCursorIds = 1;
    whole.CursorMoveUpdates = 0;
    // Bytes 40-47 incomplete: no requested size, but the cursor bytes count.
    screen::CaptureOptions noSize = Expected(60, 55);
    noSize.StandardCursorIds = 1;
    noSize.CursorMoveUpdates = 0;
    // The shortest message: optional fields take their defaults; 15 fps is raised to 30 and
    // an encoder byte above 100 counts as 0.
    screen::CaptureOptions shortest = Expected(30, 0);
    shortest.CursorMoveUpdates = 1;
    return {
        {"whole", 49, 60, 55, whole},
        {"no requested size", 47, 60, 55, noSize},
        {"shortest", 38, 15, 101, shortest},
        {"too short", 37, 60, 55, std::nullopt},
    };
}

TEST(CaptureOptionsFromPeer, StreamConfigBytesBecomeTheOptionsTheHelperGets) {
    for (const OptionsCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        const auto config = ParseStreamConfig(StreamConfigBytes(c.size, c.frameRate, c.encoderParam));
        ASSERT_EQ(config.has_value(), c.expected.has_value());
        if (!config) continue;
        ScreenSource source(CaptureOptionsFor(*config), 0, ScreenContext{});
        EXPECT_EQ(source.options(), *c.expected);
        source.Stop(false, false);
    }
}

}  // namespace
}  // namespace vantric::service
