/*
 * Checks the byte layout of two screen records: capture options as twenty little-endian 32-bit
 * integers (80 bytes) that round-trip through parsing, and a 12-byte cursor record with big-endian
 * flags and native floats.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/byte_io.h"
#include "common/screen/screen_layout.h"

namespace vantric::screen {
namespace {

TEST(CaptureOptions, SerializesTwentyLittleEndianIntegers) {
    CaptureOptions o;
    o.MonitorIndex = 2;
    o.MaxWidth = 2560;
    o.RequestedWidth = 1280;
    const auto bytes = SerializeCaptureOptions(o);
    ByteReader reader(bytes.data(), bytes.size());
    EXPECT_EQ(reader.I32Le(), 2);
    // Skipping 11 more integers after offset 4 puts the reader at offset 48. After MaxWidth,
    // skipping 2 more reaches 60.
    reader.Skip(11 * 4);
    EXPECT_EQ(reader.I32Le(), 2560);  // MaxWidth at 48
    reader.Skip(2 * 4);
    EXPECT_EQ(reader.I32Le(), 1280);  // RequestedWidth at 60
    EXPECT_EQ(ParseCaptureOptions(bytes), o);
    // One byte short of the 80 required, so parsing fails.
    EXPECT_FALSE(ParseCaptureOptions(std::span(bytes).first(79)));
}

TEST(CursorRecordLayout, FlagsBigEndianCoordinatesNative) {
    uint8_t record[12];
    WriteCursorRecord(record, 1, 0.5f, 0.25f);
    // The flags value 1 is written big-endian into bytes 0..3, so it shows up in byte 3.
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
