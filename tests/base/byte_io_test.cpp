/*
 * Tests the byte reader and writer: reading 16-, 32- and 64-bit values in both byte orders, a
 * failure that sticks once a read runs past the end, zero-filling on a short copy, a fixed-buffer
 * writer that stops at its end, and a growing writer that appends to a vector.
 */
#include "base/byte_io.h"

#include <gtest/gtest.h>

namespace vantric {
namespace {

TEST(ByteIo, ReadsBothByteOrders) {
    const uint8_t data[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    ByteReader le(data, sizeof data);
    EXPECT_EQ(le.U16Le(), 0x0201);
    EXPECT_EQ(le.U16Be(), 0x0304);
    // After the two 16-bit reads the cursor is at byte 4, so the little-endian 32-bit read takes
    // 05 06 07 08 as 0x08070605.
    EXPECT_EQ(le.U32Le(), 0x08070605u);
    EXPECT_TRUE(le.ok());
    ByteReader be(data, sizeof data);
    EXPECT_EQ(be.U64Be(), 0x0102030405060708ull);
    ByteReader le64(data, sizeof data);
    EXPECT_EQ(le64.U64Le(), 0x0807060504030201ull);
}

TEST(ByteIo, ReadPastEndFailsAndStaysFailed) {
    const uint8_t data[] = {0xAA, 0xBB, 0xCC};
    ByteReader r(data, sizeof data);
    EXPECT_EQ(r.U16Le(), 0xBBAA);
    EXPECT_EQ(r.U16Le(), 0);  // one byte left: fails
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.U8(), 0);  // the failure sticks even though a byte remains
    // Once the reader has failed, Remaining reports zero and Bytes(0) is empty, even though one
    // byte of the data was never read.
    EXPECT_EQ(r.Remaining(), 0u);
    EXPECT_TRUE(r.Bytes(0).empty());
}

TEST(ByteIo, CopyToZeroFillsOnShortInput) {
    const uint8_t data[] = {1, 2};
    uint8_t out[4] = {9, 9, 9, 9};
    ByteReader r(data, sizeof data);
    EXPECT_FALSE(r.CopyTo(out, sizeof out));
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[3], 0);
}

TEST(ByteIo, WriterRoundTripsAndRefusesOverflow) {
    uint8_t buffer[7];
    ByteWriter w(buffer, sizeof buffer);
    w.U16Be(0x1234);
    w.U32Le(0xA1B2C3D4);
    EXPECT_TRUE(w.ok());
    w.U16Le(1);  // needs 2, only 1 left
    EXPECT_FALSE(w.ok());
    // The position stays at 6 (2 + 4 bytes), so the refused 2-byte write did not move it.
    EXPECT_EQ(w.Position(), 6u);
    ByteReader r(buffer, 6);
    EXPECT_EQ(r.U16Be(), 0x1234);
    EXPECT_EQ(r.U32Le(), 0xA1B2C3D4u);
}

TEST(ByteIo, GrowingWriterAppends) {
    std::vector<uint8_t> out{0xFF};
    ByteWriter w(out);
    w.U64Be(0x0102030405060708ull);
    w.Zeros(2);
    // The vector keeps its first byte and grows by 8 + 2 to 11: bytes 1 to 8 hold the big-endian
    // value and bytes 9 and 10 the zeros.
    ASSERT_EQ(out.size(), 11u);
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0x01);
    EXPECT_EQ(out[8], 0x08);
    EXPECT_EQ(out[10], 0x00);
}

}  // namespace
}  // namespace vantric
