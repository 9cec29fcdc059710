/*
 * Checks the pipe frame codec: BuildPipeMessage writes a little-endian u16 type, a u32 length and
 * then the payload into a caller's buffer, or refuses, and ParsePipeMessage validates such a frame
 * and returns a view into it. The last test pins the two size-limit constants.
 */
#include <gtest/gtest.h>

#include <vector>

#include "common/pipe/pipe_message.h"

namespace vantric {
namespace {

TEST(PipeMessageTest, BuildWritesTheFrameOrRefusesWhatDoesNotFit) {
    const uint8_t payload[] = {0xAA, 0xBB, 0xCC};
    struct Case {
        uint32_t bufferSize;
        const uint8_t* payload;
        uint32_t payloadLength;
        int result;
        std::vector<uint8_t> expected;  // the first bytes of the buffer afterwards
    };
    // The header is 6 bytes here: {6, nullptr, 0} succeeds and {5, nullptr, 0} fails. In the last
    // case the 32-bit sum 6 + 0xFFFFFFFC wraps to 2, which would fit in 3 bytes, yet the frame
    // must still be refused.
    const Case cases[] = {
        {9, payload, 3, 1, {0x34, 0x12, 3, 0, 0, 0, 0xAA, 0xBB, 0xCC}},
        {16, nullptr, 0, 1, {0x34, 0x12, 0, 0, 0, 0}},  // no payload: length field 0
        {16, nullptr, 5, 1, {0x34, 0x12, 0, 0, 0, 0}},  // untouched without a payload
        {8, payload, 3, 0, {0, 0, 0, 0, 0, 0, 0, 0}},   // one byte short
        {6, nullptr, 0, 1, {0x34, 0x12, 0, 0, 0, 0}},
        {5, nullptr, 0, 0, {0, 0, 0, 0, 0}},  // smaller than the header
        {0, payload, 0xFFFFFFFF, 0, {}},      // no unsigned wrap-around
        {3, payload, 0xFFFFFFFC, 0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        // The vector is always 16 zero bytes while bufferSize may be smaller, so the tail past
        // bufferSize stays observable and must remain zero.
        std::vector<uint8_t> buffer(16, 0);
        EXPECT_EQ(BuildPipeMessage(buffer.data(), c.bufferSize, 0x1234, c.payload, c.payloadLength), c.result)
            << c.bufferSize << " " << c.payloadLength;
        // Refused cases expect zeros, so a refusal must write nothing at all.
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + c.expected.size()), c.expected);
        for (size_t i = c.bufferSize; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0) << "wrote past the buffer";
    }
}

TEST(PipeMessageTest, ParseChecksTheHeaderAndLengthField) {
    struct Case {
        std::vector<uint8_t> bytes;
        bool ok;
        uint16_t type;
        uint32_t length;
    };
    // {7,0,2,0,0,0,1,2} reads as type 7 and length 2. In the last case 6 + 0xFFFFFFFF wraps to 5,
    // which a wrapping check would accept against 6 bytes.
    const Case cases[] = {
        {{7, 0, 2, 0, 0, 0, 1, 2}, true, 7, 2},
        {{7, 0, 0, 0, 0, 0}, true, 7, 0},
        {{7, 0, 2, 0, 0, 0, 1, 2, 3}, true, 7, 2},  // bytes after the payload are ignored
        {{7, 0, 3, 0, 0, 0, 1, 2}, false, 0, 0},    // claims more than follows
        {{7, 0, 0, 0, 0}, false, 0, 0},
        {{0xFF}, false, 0, 0},  // the probe
        {{7, 0, 0xFF, 0xFF, 0xFF, 0xFF}, false, 0, 0},
    };
    for (const Case& c : cases) {
        auto message = ParsePipeMessage(c.bytes.data(), c.bytes.size());
        ASSERT_EQ(message.has_value(), c.ok) << c.bytes.size();
        if (!message) continue;
        EXPECT_EQ(message->type, c.type);
        EXPECT_EQ(message->length, c.length);
        EXPECT_EQ(message->payload.size(), c.length);
        // The payload must point into the input bytes rather than a copy.
        EXPECT_EQ(message->payload.data(), c.bytes.data() + kPipeMessageHeaderSize);
    }
}

TEST(PipeMessageTest, SizeLimitStartsAt2048AndIsRaisedByThePrograms) {
    // The limit is shared state, so the test puts back the value it found.
    const uint32_t saved = MaxPipeMessageSize();
    SetMaxPipeMessageSize(kDefaultMaxPipeMessageSize);
    EXPECT_EQ(MaxPipeMessageSize(), 2048u);
    SetMaxPipeMessageSize(kProgramMaxPipeMessageSize);
    EXPECT_EQ(MaxPipeMessageSize(), 102400u);
    SetMaxPipeMessageSize(saved);
}

}  // namespace
}  // namespace vantric
