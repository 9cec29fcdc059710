#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/byte_io.h"
#include "common/screen/screen_layout.h"

namespace vantric::screen {
namespace {

std::vector<uint8_t> StreamConfig(size_t size) {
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
    m[19] = 60;
    m[20] = 55;
    ByteWriter(m.data() + 21, 4).U32Be(640);
    ByteWriter(m.data() + 25, 4).U32Be(2560);
    ByteWriter(m.data() + 29, 4).U32Be(480);
    ByteWriter(m.data() + 33, 4).U32Be(1440);
    m[37] = 2;
    if (size > 38) m[38] = 1;
    if (size > 39) m[39] = 0;
    if (size >= 48) {
        ByteWriter(m.data() + 40, 4).U32Be(1280);
        ByteWriter(m.data() + 44, 4).U32Be(720);
    }
    if (size > 48) m[48] = 1;
    return m;
}

TEST(CaptureOptions, FullStreamConfigFillsEveryField) {
    const auto o = CaptureOptionsFromStreamConfig(StreamConfig(49));
    ASSERT_TRUE(o);
    EXPECT_EQ(o->MonitorIndex, 2);
    EXPECT_EQ(o->ConfigByte2, 0x12);
    EXPECT_EQ(o->MaxLongSide, 1920);
    EXPECT_EQ(o->MaxShortSide, 1080);
    EXPECT_EQ(o->FrameRate, 60);
    EXPECT_EQ(o->ConfigByte12, 0xC);
    EXPECT_EQ(o->ChangeDisplayMode, 1);
    EXPECT_EQ(o->ConfigByte13, 0xD);
    EXPECT_EQ(o->ConfigByte17, 0x11);
    EXPECT_EQ(o->CursorAsIconFile, 1);
    EXPECT_EQ(o->EncoderParam, 55);
    EXPECT_EQ(o->MinWidth, 640);
    EXPECT_EQ(o->MaxWidth, 2560);
    EXPECT_EQ(o->MinHeight, 480);
    EXPECT_EQ(o->MaxHeight, 1440);
    EXPECT_EQ(o->RequestedWidth, 1280);
    EXPECT_EQ(o->RequestedHeight, 720);
    EXPECT_EQ(o->StandardCursorIds, 1);
    EXPECT_EQ(o->CursorMoveUpdates, 0);
    EXPECT_EQ(o->EncoderCodec, 1);
}

TEST(CaptureOptions, ShortestStreamConfigDefaultsTheOptionalFields) {
    auto m = StreamConfig(38);
    m[19] = 15;
    m[20] = 101;
    const auto o = CaptureOptionsFromStreamConfig(m);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->StandardCursorIds, 0);
    EXPECT_EQ(o->CursorMoveUpdates, 1);
    EXPECT_EQ(o->RequestedWidth, 0);
    EXPECT_EQ(o->RequestedHeight, 0);
    EXPECT_EQ(o->EncoderCodec, 0);
    EXPECT_EQ(o->FrameRate, 30);
    EXPECT_EQ(o->EncoderParam, 0);
}

TEST(CaptureOptions, RequestedSizeNeedsBytes40To47) {
    const auto o = CaptureOptionsFromStreamConfig(StreamConfig(47));
    ASSERT_TRUE(o);
    EXPECT_EQ(o->RequestedWidth, 0);
    EXPECT_EQ(o->StandardCursorIds, 1);
    EXPECT_FALSE(CaptureOptionsFromStreamConfig(StreamConfig(37)));
}

TEST(CaptureOptions, SerializesTwentyLittleEndianIntegers) {
    const auto o = *CaptureOptionsFromStreamConfig(StreamConfig(49));
    const auto bytes = SerializeCaptureOptions(o);
    ByteReader reader(bytes.data(), bytes.size());
    EXPECT_EQ(reader.I32Le(), 2);
    reader.Skip(11 * 4);
    EXPECT_EQ(reader.I32Le(), 2560);  // MaxWidth at 48
    reader.Skip(2 * 4);
    EXPECT_EQ(reader.I32Le(), 1280);  // RequestedWidth at 60
    EXPECT_EQ(ParseCaptureOptions(bytes), o);
    EXPECT_FALSE(ParseCaptureOptions(std::span(bytes).first(79)));
}

TEST(CursorRecordLayout, FlagsBigEndianCoordinatesNative) {
    uint8_t record[12];
    WriteCursorRecord(record, 1, 0.5f, 0.25f);
    EXPECT_EQ(record[0], 0);
    EXPECT_EQ(record[3], 1);
    float x = 0;
    float y = 0;
    std::memcpy(&x, record + 4, 4);
    std::memcpy(&y, record + 8, 4);
    EXPECT_EQ(x, 0.5f);
    EXPECT_EQ(y, 0.25f);
}

}  // namespace
}  // namespace vantric::screen
