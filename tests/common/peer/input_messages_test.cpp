// The input messages a viewer builds, byte for byte and as the host's parser reads them, and
// the size the parser asks of each sub-type.
#include <gtest/gtest.h>

#include <vector>

#include "common/peer/input_messages.h"
#include "common/peer/peer_protocol.h"

namespace vantric {
namespace {

using Bytes = std::vector<uint8_t>;

// Each case pairs the bytes a builder returned with the exact bytes expected and the sub-type the
// host's parser must report: byte 0 is the outer message kind, byte 1 the sub-type, and the rest
// is the payload the parser hands on.
struct ViewerMessageCase {
    const char* name;
    Bytes built;
    Bytes expected;
    PeerInputMsg hostType;
};

TEST(PeerInputMessages, HostReadsWhatTheViewerBuilds) {
    // Twelve report bytes; the built xbox message puts the pad index 2 and a zero byte before
    // them, giving a 14-byte payload, which is the XboxPadReport minimum in the size test below.
    const uint8_t padReport[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const uint8_t padSetup[] = {0, 1, 3, 0};
    // Signed deltas go out as single two's-complement bytes (-2 is 0xFE, -1 is 0xFF); absolute
    // coordinates go out high byte first (0x01020304 becomes 1, 2, 3, 4); the down and extended
    // flags together give 0x03.
    const ViewerMessageCase cases[] = {
        {"mouse", BuildPeerMouseReport(0x01, -2, 3, -1), {0, 0, 0x01, 0xFE, 0x03, 0xFF}, PeerInputMsg::MouseReport},
        {"absolute mouse",
         BuildPeerAbsoluteMouse(0x01020304, 0x0A0B0C0D),
         {0, 12, 1, 2, 3, 4, 10, 11, 12, 13},
         PeerInputMsg::AbsoluteMouse},
        {"key down extended",
         BuildPeerKeyScanCode(0x4B, kKeyScanDown | kKeyScanExtended),
         {0, 13, 0x4B, 0x03},
         PeerInputMsg::KeyScanCode},
        {"key up", BuildPeerKeyScanCode(0x1E, 0), {0, 13, 0x1E, 0x00}, PeerInputMsg::KeyScanCode},
        {"xbox pad",
         BuildPeerXboxPadReport(2, padReport),
         {0, 3, 2, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         PeerInputMsg::XboxPadReport},
        {"gamepad setup", BuildPeerGamepadSetup(padSetup), {0, 5, 0, 1, 3, 0}, PeerInputMsg::GamepadSetup},
    };
    for (const ViewerMessageCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.built, c.expected);
        // Checked before indexing byte 0 and taking the sub-span, so a builder returning fewer
        // than two bytes fails the case instead of reading past the vector.
        ASSERT_GE(c.built.size(), 2u);
        EXPECT_EQ(c.built[0], static_cast<uint8_t>(PeerMsg::Input));
        // The parser gets the message without its outer kind byte, so it starts at the sub-type;
        // the payload it returns is therefore compared with the expected bytes from index 2 on.
        const std::optional<PeerInputMessage> parsed = ParsePeerInput(std::span(c.built).subspan(1));
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->type, c.hostType);
        EXPECT_EQ(Bytes(parsed->payload.begin(), parsed->payload.end()),
                  Bytes(c.expected.begin() + 2, c.expected.end()));
    }
}

TEST(PeerInputMessages, ParserRefusesEmptyAndUnknownSubTypes) {
    EXPECT_FALSE(ParsePeerInput({}));
    // One past the last sub-type, followed by eight payload bytes, so the input is not empty and
    // only the sub-type can make the parser refuse it.
    const uint8_t pastLast[] = {static_cast<uint8_t>(kLastPeerInputMsg) + 1, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(ParsePeerInput(pastLast));
}

struct SizeCase {
    PeerInputMsg type;
    size_t minimum;
};

TEST(PeerInputMessages, ParserTakesEachSubTypeFromItsSizeAndRefusesEveryShorterOne) {
    const SizeCase cases[] = {
        {PeerInputMsg::MouseReport, 4},    {PeerInputMsg::KeyboardReport, 8}, {PeerInputMsg::AbsoluteCursor, 4},
        {PeerInputMsg::XboxPadReport, 14}, {PeerInputMsg::VJoyPadReport, 23}, {PeerInputMsg::GamepadSetup, 1},
        {PeerInputMsg::TextInputChunk, 6}, {PeerInputMsg::Touch, 1},          {PeerInputMsg::DsuPadReport, 66},
        {PeerInputMsg::MediaKeys, 2},      {PeerInputMsg::VirtualDisplay, 1}, {PeerInputMsg::Stylus, 36},
        {PeerInputMsg::AbsoluteMouse, 8},  {PeerInputMsg::KeyScanCode, 2},    {PeerInputMsg::ShellAction, 1},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        // For MouseReport this is 5 bytes: the sub-type then four 0x5A bytes; every other byte is
        // overwritten only at index 0.
        Bytes message(1 + c.minimum, 0x5A);
        message[0] = static_cast<uint8_t>(c.type);
        const std::optional<PeerInputMessage> parsed = ParsePeerInput(message);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->type, c.type);
        // With no bytes beyond the minimum, the whole remainder after the sub-type byte comes back
        // as the payload.
        EXPECT_EQ(parsed->payload.size(), c.minimum);
        // Every prefix from the bare sub-type byte up to one byte short is refused; for
        // MouseReport that is n = 1 to 4. The empty input is covered by the test above.
        for (size_t n = 1; n < message.size(); ++n) EXPECT_FALSE(ParsePeerInput(std::span(message).first(n))) << n;
    }
}

}  // namespace
}  // namespace vantric
