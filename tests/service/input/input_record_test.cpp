/*
 * Checks the fixed 40-byte encoding of input records: a 4-byte type and 4 bytes of padding, then a
 * union holding mouse or keyboard fields in little-endian order with alignment padding. Decoding
 * gives back an equal record, input one byte short must fail to decode, and a hardware record
 * keeps its union bytes unchanged through decode and encode.
 */
#include "common/input/input_record.h"

#include <gtest/gtest.h>

#include <vector>

namespace vantric::input {
namespace {

// Copies the fixed-size encoding into a vector so it can be compared with the expected byte lists.
std::vector<uint8_t> Bytes(const InputBytes& b) { return {b.begin(), b.end()}; }

TEST(InputRecordTest, MouseRecordBytes) {
    MouseInput mouse;
    mouse.dx = -2;
    mouse.dy = 0x01020304;
    mouse.mouseData = static_cast<uint32_t>(-120);
    mouse.flags = kMouseEventMove | kMouseEventWheel | kMouseEventLeftDown;
    mouse.time = 0x0A0B0C0D;
    mouse.extraInfo = 0x1122334455667788ull;
    // Negative values appear in two's complement: dx of -2 gives FE FF FF FF and mouseData of -120
    // gives 88 FF FF FF. The 64-bit extra information starts at byte 32, aligned to 8.
    const std::vector<uint8_t> expected = {
        0,    0,    0,    0,    0,    0,    0,    0,     // type 0, padding
        0xFE, 0xFF, 0xFF, 0xFF, 4,    3,    2,    1,     // dx, dy
        0x88, 0xFF, 0xFF, 0xFF, 0x03, 0x08, 0,    0,     // mouseData, flags 0x803
        0x0D, 0x0C, 0x0B, 0x0A, 0,    0,    0,    0,     // time, padding
        0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,  // extra information
    };
    EXPECT_EQ(Bytes(EncodeInputRecord(MakeMouseInput(mouse))), expected);
}

TEST(InputRecordTest, KeyboardRecordBytes) {
    InputRecord record = MakeKeyboardInput(0xAF, 0xE01D, kKeyEventScanCode | kKeyEventKeyUp);
    record.keyboard.extraInfo = 0x0102;
    // The keyboard fields end sooner than the mouse ones, so 4 bytes of padding put the 64-bit
    // extra information at offset 24, and zeros fill the record out to the same 40 bytes.
    const std::vector<uint8_t> expected = {
        1,    0,    0,    0,    0, 0, 0, 0,  // type 1, padding
        0xAF, 0,    0x1D, 0xE0,              // wVk, wScan
        0x0A, 0,    0,    0,    0, 0, 0, 0,  // flags, time
        0,    0,    0,    0,                 // padding
        0x02, 0x01, 0,    0,    0, 0, 0, 0,  // extra information
        0,    0,    0,    0,    0, 0, 0, 0,  // rest of the union
    };
    EXPECT_EQ(Bytes(EncodeInputRecord(record)), expected);
}

TEST(InputRecordTest, RoundTripsAndRejectsShortInput) {
    MouseInput mouse{.dx = 100, .dy = -7, .mouseData = 60, .flags = 0x8001, .time = 5, .extraInfo = 9};
    const InputRecord records[] = {MakeMouseInput(mouse), MakeKeyboardInput(0, 0x1E, kKeyEventScanCode)};
    for (const InputRecord& record : records) {
        const InputBytes bytes = EncodeInputRecord(record);
        auto decoded = DecodeInputRecord(bytes);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, record);
        // One byte fewer than a full record must yield no record at all.
        EXPECT_FALSE(DecodeInputRecord(std::span<const uint8_t>(bytes).first(kInputRecordSize - 1)));
    }
}

TEST(InputRecordTest, HardwareRecordPassesThroughUnchanged) {
    InputBytes bytes{};
    bytes[0] = kInputHardware;
    // Each union byte gets a distinct value, i * 3, so any byte the decoder reset or moved would
    // break the equality below.
    for (size_t i = kInputUnionOffset; i < kInputRecordSize; ++i) bytes[i] = static_cast<uint8_t>(i * 3);
    auto decoded = DecodeInputRecord(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->type, kInputHardware);
    EXPECT_EQ(EncodeInputRecord(*decoded), bytes);
}

}  // namespace
}  // namespace vantric::input
