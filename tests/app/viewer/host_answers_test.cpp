// Readers of the host's answers, the monitor list and the pointer mapping, against byte
// sequences as the host sends them.
#include <gtest/gtest.h>

#include "app/viewer/host_answers.h"
#include "app/viewer/monitor_list.h"
#include "base/byte_io.h"

namespace vantric::viewer {
namespace {

using Bytes = std::vector<uint8_t>;

// Loopback format bytes, big-endian: 18 bytes of fixed fields, with the byte rate and block size
// derived from the channels at 16 bits, then the period in milliseconds as four more bytes when
// one is given.
Bytes Format(uint16_t channels, uint32_t rate, std::optional<uint32_t> periodMs) {
    Bytes out;
    ByteWriter w(out);
    w.U16Be(0xFFFE);
    w.U16Be(channels);
    w.U32Be(rate);
    w.U32Be(rate * channels * 2);
    w.U16Be(static_cast<uint16_t>(channels * 2));
    w.U16Be(16);
    w.U16Be(22);
    if (periodMs) w.U32Be(*periodMs);
    return out;
}

TEST(HostAnswersTest, LoopbackFormats) {
    struct Case {
        const char* name;
        Bytes fields;
        std::optional<int> samples;  // nullopt: refused
    };
    Bytes cut = Format(2, 48000, 10);
    // One byte short of the 18 fixed bytes, so the format must be refused.
    cut.resize(17);
    // Traced: 48000 × 10 / 1000 = 480 and 44100 × 20 / 1000 = 882; no period gives the same 480 as
    // 10 ms at 48 kHz; one and two channels pass, zero and three fail; a rate of 7999 or 192001 is
    // refused.
    const Case cases[] = {
        {"no period: 480", Format(2, 48000, std::nullopt), 480},
        {"period 10 ms at 48 kHz", Format(2, 48000, 10), 480},
        {"period 20 ms at 44.1 kHz", Format(1, 44100, 20), 882},
        {"a long period is held to 5760", Format(2, 48000, 1000000), 5760},
        {"shorter than the format", cut, std::nullopt},
        {"no channels", Format(0, 48000, 10), std::nullopt},
        {"three channels", Format(3, 48000, 10), std::nullopt},
        {"rate too low", Format(2, 7999, 10), std::nullopt},
        {"rate too high", Format(2, 192001, 10), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<LoopbackFormat> format = ParseLoopbackFormat(c.fields);
        // Asserted so that a refused case never reads samplesPerPacket.
        ASSERT_EQ(format.has_value(), c.samples.has_value());
        if (format) {
            EXPECT_EQ(format->samplesPerPacket, *c.samples);
        }
    }
}

// Visibility, eight bytes, the cursor id; cut or zero-filled to `size`.
Bytes CursorRecord(uint32_t visible, size_t size, uint32_t id = 0) {
    // Layout: visibility in bytes 0 to 3, bytes 4 to 11 zero, the id in bytes 12 to 15; a size
    // under 16 cuts the id off, and one above 16 pads with zeros.
    Bytes out;
    ByteWriter w(out);
    w.U32Be(visible);
    w.Zeros(8);
    w.U32Be(id);
    out.resize(size);
    return out;
}

TEST(HostAnswersTest, CursorRecordsAreReadOnlyAsFarAsTheyReach) {
    // Three bytes do not hold the four-byte visibility, so there is no record.
    EXPECT_FALSE(ParseCursorRecord(Bytes{0, 0, 1}));
    // Twelve bytes end just before the id, which then reads as 0.
    const auto shown = ParseCursorRecord(CursorRecord(1, 12));
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->visible);
    EXPECT_EQ(shown->cursorId, 0u);
    EXPECT_FALSE(shown->hasImage);
    Bytes fifteen = CursorRecord(0, 15);
    fifteen[12] = fifteen[13] = fifteen[14] = 0xFF;
    const auto hidden = ParseCursorRecord(fifteen);
    ASSERT_TRUE(hidden);
    EXPECT_FALSE(hidden->visible);
    EXPECT_EQ(hidden->cursorId, 0u) << "an id needs all four bytes";
    EXPECT_EQ(ParseCursorRecord(CursorRecord(1, 16, 32513))->cursorId, 32513u);
    // 24 bytes hold the id and two more words but nothing after them, so there is no image.
    EXPECT_FALSE(ParseCursorRecord(CursorRecord(1, 24))->hasImage) << "no picture in 24 bytes";

    // The hotspot follows the id as two words, x 3 then y 7, and the picture starts at byte 24.
    Bytes withImage = CursorRecord(1, 16);
    ByteWriter w(withImage);
    w.U32Be(3);
    w.U32Be(7);
    // A PNG's signature and the IHDR chunk's length, type, width 16 and height 16.
    const Bytes pngHeader{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13,
                          'I',  'H', 'D', 'R', 0,    0,    0,    16,   0, 0, 0, 16};
    w.Bytes(pngHeader);
    const auto image = ParseCursorRecord(withImage);
    ASSERT_TRUE(image && image->hasImage);
    EXPECT_EQ(image->hotspotX, 3);
    EXPECT_EQ(image->hotspotY, 7);
    EXPECT_EQ(Bytes(image->image.begin(), image->image.end()), pngHeader);
}

// A count byte, then six big-endian words per record; negative coordinates pass through uint32_t
// and keep their bit pattern.
Bytes MonitorList(uint8_t count, std::initializer_list<MonitorRecord> records) {
    Bytes out{count};
    ByteWriter w(out);
    for (const MonitorRecord& m : records) {
        w.U32Be(m.index);
        w.U32Be(m.isVirtual);
        w.U32Be(static_cast<uint32_t>(m.left));
        w.U32Be(static_cast<uint32_t>(m.top));
        w.U32Be(static_cast<uint32_t>(m.right));
        w.U32Be(static_cast<uint32_t>(m.bottom));
    }
    return out;
}

TEST(MonitorListTest, ACountLargerThanTheRecordsReadsOnlyTheRecords) {
    const MonitorRecord left{1, 7, -1280, 0, 0, 1024};
    const MonitorRecord main{0, 0, 0, 0, 1920, 1080};
    // The count says 9 but only two 24-byte records follow; reading stops at the end of the data.
    const std::vector<MonitorRecord> monitors = ParseMonitorList(MonitorList(9, {main, left}));
    ASSERT_EQ(monitors.size(), 2u);
    EXPECT_EQ(monitors[0], main);
    // The left monitor's isVirtual of 7 comes back as 1.
    EXPECT_EQ(monitors[1], (MonitorRecord{1, 1, -1280, 0, 0, 1024})) << "the virtual flag is 0 or 1";
    // Left -1280 comes from the left monitor; right 1920 and bottom 1080 come from the main one,
    // whose 1080 is larger than the left monitor's 1024.
    EXPECT_EQ(DesktopAround(monitors), (DesktopRect{-1280, 0, 1920, 1080}));
    EXPECT_TRUE(ParseMonitorList(Bytes{}).empty());
    EXPECT_EQ(DesktopAround({}), DesktopRect{});
    const std::vector<MonitorRecord> far{{0, 0, 100, 100, 200, 200}};
    // A lone monitor at 100 to 200 still yields a desktop from (0, 0) to (200, 200).
    EXPECT_EQ(DesktopAround(far), (DesktopRect{0, 0, 200, 200})) << "the desktop holds (0, 0)";
}

// A switch names its monitor in one byte: a record whose index does not fit is left out,
// never shown as another monitor nor switched to as FF.
TEST(MonitorListTest, AnIndexBeyondOneByteIsLeftOut) {
    const MonitorRecord last{0xFF, 0, 0, 0, 1920, 1080};
    const MonitorRecord beyond{0x100, 0, 1920, 0, 3840, 1080};
    const MonitorRecord far{0xFFFFFFFF, 0, 3840, 0, 5760, 1080};
    // 0xFF fits one byte and is kept; 0x100 and 0xFFFFFFFF do not fit and are dropped.
    EXPECT_EQ(ParseMonitorList(MonitorList(3, {last, beyond, far})), std::vector<MonitorRecord>{last});
}

TEST(MonitorListTest, PointerPositionsThroughThePictureRectangle) {
    // Left, top, right, bottom: the picture spans x 0 to 1280 and y 40 to 760, so (640, 400) is
    // its centre.
    const PictureRect picture{0, 40, 1280, 760};
    const MonitorRecord main{0, 0, 0, 0, 1920, 1080};
    const MonitorRecord left{1, 0, -1920, 0, 0, 1080};
    const DesktopRect one{0, 0, 1920, 1080};
    const DesktopRect two{-1920, 0, 1920, 1080};
    struct Case {
        const char* name;
        int x, y;
        MonitorRecord monitor;
        DesktopRect desktop;
        std::optional<std::pair<uint32_t, uint32_t>> expected;
    };
    // Traced: the centre is half-way across a monitor that fills the desktop and gives 32767 on
    // both axes; on the left monitor of the 3840-wide desktop the same centre lies at x -960, a
    // quarter across, which gives 16383.
    const Case cases[] = {
        {"centre of one monitor", 640, 400, main, one, std::pair{32767u, 32767u}},
        {"on the band above the picture", 640, 20, main, one, std::nullopt},
        {"exactly on the picture's edge", 0, 400, main, one, std::nullopt},
        {"left monitor of two", 640, 400, left, two, std::pair{16383u, 32767u}},
        {"no monitor list yet", 640, 400, MonitorRecord{}, DesktopRect{}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MapPointer(c.x, c.y, picture, c.monitor, c.desktop), c.expected);
    }
}

}  // namespace
}  // namespace vantric::viewer
