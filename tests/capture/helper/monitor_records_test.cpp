/*
 * Checks the monitor-record code without an X server. X11 monitors become six-field records in
 * list order, and the records encode as a count byte followed by big-endian 32-bit fields.
 * LayoutOf derives the union rectangle and the selected one, and ScaleAbsolute maps 0..65535 onto
 * a pixel range.
 */
#include "capture/monitor_records.h"

#include <gtest/gtest.h>

#include "common/protocol/capture_op.h"
#include "platform/x11/input_injector.h"

namespace vantric::capture {
namespace {

using platform::x11::X11Monitor;

// DP-1 is primary at 0,0 to 1920,1080, and the virtual display lies right of it with its right
// edge at 3200.
const std::vector<X11Monitor> kTwoMonitors = {
    {"DP-1", 0, 0, 1920, 1080, true, true},
    {kVirtualDisplayName, 1920, 0, 3200, 720, false, false},
};

TEST(MonitorRecords, OneRecordPerMonitorInListOrder) {
    const auto records = BuildMonitorRecords(kTwoMonitors);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], (MonitorRecord{0, 0, 0, 0, 1920, 1080}));
    EXPECT_EQ(records[1], (MonitorRecord{1, 1, 1920, 0, 3200, 720}));
}

TEST(MonitorRecords, ReplyIsCountThenBigEndianRecords) {
    uint8_t out[64] = {};
    // 49 = 1 count byte + 2 records × 6 fields × 4 bytes, and the table follows that layout with
    // the most significant byte first.
    ASSERT_EQ(EncodeMonitorReply(BuildMonitorRecords(kTwoMonitors), out), 49u);
    const uint8_t expected[49] = {
        2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0,    0, 0, 0, 0, 0, 0, 0,    0x07, 0x80, 0, 0,    0x04, 0x38,
        0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0x07, 0x80, 0, 0, 0, 0, 0, 0, 0x0C, 0x80, 0,    0, 0x02, 0xD0,
    };
    EXPECT_EQ(std::vector<uint8_t>(out, out + 49), std::vector<uint8_t>(expected, expected + 49));
}

TEST(MonitorRecords, NegativeCoordinatesAreTwosComplement) {
    uint8_t out[25] = {};
    ASSERT_EQ(EncodeMonitorReply({MonitorRecord{0, 0, -1280, -10, 0, 1014}}, out), 25u);
    // Bytes 9 to 16 are the third and fourth fields of the only record (offset 1 + 2 × 4): left
    // -1280 and top -10.
    EXPECT_EQ(std::vector<uint8_t>(out + 9, out + 17),
              (std::vector<uint8_t>{0xFF, 0xFF, 0xFB, 0x00, 0xFF, 0xFF, 0xFF, 0xF6}));
}

TEST(MonitorRecords, ReplyThatDoesNotFitIsNotWritten) {
    // 48 bytes is one short of the 49 needed, so the encoder must return 0.
    uint8_t out[48] = {};
    EXPECT_EQ(EncodeMonitorReply(BuildMonitorRecords(kTwoMonitors), out), 0u);
}

TEST(MonitorRecords, UnionStartsAtOriginAndSelectionFollowsIndex) {
    // The union is widened to take in 0,0, so the first record's left 100 and top 50 become 0. An
    // index past the records gives an empty rectangle, and a monitor left of the origin keeps its
    // negative left edge.
    const std::vector<MonitorRecord> records = {{0, 0, 100, 50, 1000, 800}, {1, 0, 1000, 0, 2000, 600}};
    const auto layout = LayoutOf(records, 1);
    EXPECT_EQ(layout.unionRect, (ScreenRect{0, 0, 2000, 800}));
    EXPECT_EQ(layout.selected, (ScreenRect{1000, 0, 2000, 600}));
    EXPECT_EQ(LayoutOf(records, 5).selected, ScreenRect{});
    EXPECT_EQ(LayoutOf({{0, 0, -1920, 0, 0, 1080}}, 0).unionRect, (ScreenRect{-1920, 0, 0, 1080}));
}

TEST(AbsoluteCoordinates, ScaleOverTheExtentAndStayInside) {
    struct Case {
        int64_t value;
        int32_t origin;
        int32_t extent;
        int32_t pixel;
    };
    // 32768 over 1920 gives 960, and 65535 gives 1919, the last pixel. With origin 1920 and extent
    // 1280 the middle is 2560. 70000 is held at 99, -5 at the origin 10, and a zero extent yields
    // the origin.
    const Case cases[] = {
        {0, 0, 1920, 0},     {32768, 0, 1920, 960}, {65535, 0, 1920, 1919}, {32768, 1920, 1280, 2560},
        {70000, 0, 100, 99}, {-5, 10, 100, 10},     {100, 7, 0, 7},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::x11::ScaleAbsolute(c.value, c.origin, c.extent), c.pixel)
            << c.value << " over " << c.extent;
    }
}

}  // namespace
}  // namespace vantric::capture
