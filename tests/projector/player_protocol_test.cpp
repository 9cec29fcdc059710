// The projector's pipe requests read within their payload, and its answers to the peer.
#include <gtest/gtest.h>

#include <vector>

#include "projector/pipe/player_protocol.h"

namespace {

using namespace vantric::projector;
using Bytes = std::vector<uint8_t>;

// Checks the projector's pipe request parsers and answer builders byte by byte. PcmInit builds an
// Init payload asking for PCM: a feature count of 1, feature 5, then rate, packet bytes and
// channels as big-endian 32-bit words, so a test can vary one word or cut it short. Each parser
// returns nothing when a payload is shorter than it announces or holds values the player does not
// take. Each answer starts with 0x0A and a kind byte, followed by big-endian numbers or UTF-16LE
// text.
Bytes PcmInit(uint32_t rate, uint32_t packet, uint32_t channels) {
    Bytes b{1, 5};
    for (uint32_t v : {rate, packet, channels})
        for (int shift : {24, 16, 8, 0}) b.push_back(static_cast<uint8_t>(v >> shift));
    return b;
}

TEST(PlayerProtocolTest, InitFeatures) {
    // The first byte counts the features that follow. Here features 0 and 3 turn on pictures and
    // sound, and nothing else.
    const std::optional<InitRequest> init = ParseInit(Bytes{2, 0, 3});
    ASSERT_TRUE(init);
    EXPECT_TRUE(init->images);
    EXPECT_TRUE(init->audio);
    EXPECT_FALSE(init->video);
    EXPECT_FALSE(init->videoStream);
    EXPECT_FALSE(init->pcm);

    const std::optional<InitRequest> pcm = ParseInit(PcmInit(48000, 4096, 2));
    ASSERT_TRUE(pcm && pcm->pcm);
    EXPECT_EQ(pcm->pcm->sampleRate, 48000u);
    EXPECT_EQ(pcm->pcm->packetBytes, 4096u);
    EXPECT_EQ(pcm->pcm->channels, 2u);
}

TEST(PlayerProtocolTest, InitsThatCannotBeReadOrPlayedAreRefused) {
    struct Case {
        const char* name;
        Bytes payload;
    };
    // One byte short of the channel word.
    Bytes cutWords = PcmInit(48000, 4096, 2);
    cutWords.resize(cutWords.size() - 1);
    // Nine channels is refused with a packet of 4608 bytes, a multiple of nine, so the channel
    // count alone decides that case. A packet of 16388 bytes is refused as larger than the ring
    // slot.
    const Case cases[] = {
        {"empty", {}},
        {"more features than bytes", {3, 0, 1}},
        {"PCM without its words", {1, 5}},
        {"PCM words cut short", cutWords},
        {"no channels", PcmInit(48000, 4096, 0)},
        {"nine channels", PcmInit(48000, 4608, 9)},
        {"rate 0", PcmInit(0, 4096, 2)},
        {"rate too high", PcmInit(400000, 4096, 2)},
        {"no packet bytes", PcmInit(48000, 0, 2)},
        {"packet above the ring's slot", PcmInit(48000, 16388, 2)},
        {"packet of all ones", PcmInit(48000, 0xFFFFFFFF, 2)},
        {"packet not whole samples", PcmInit(48000, 4098, 2)},
    };
    for (const Case& c : cases) EXPECT_FALSE(ParseInit(c.payload)) << c.name;
}

TEST(PlayerProtocolTest, ShowImagePathEndsAtItsNulOrThePayload) {
    // The path starts after two bytes and is read as UTF-16LE up to its first NUL unit. Anything
    // after that NUL is ignored.
    EXPECT_EQ(ParseShowImage(Bytes{9, 9, 'a', 0, 'b', 0, 0, 0, 'c', 0}), u"ab");
    // Without a NUL the path ends with the payload, and a trailing odd byte is dropped.
    EXPECT_EQ(ParseShowImage(Bytes{9, 9, 'a', 0, 'b', 0, 'c'}), u"ab");
    // A payload too short to hold a path gives nothing, and so does an empty path.
    EXPECT_FALSE(ParseShowImage(Bytes{9}));
    EXPECT_FALSE(ParseShowImage(Bytes{9, 9, 0, 0}));
}

TEST(PlayerProtocolTest, AudioStreamParameters) {
    // The fields are codec 3, a big-endian rate word of 48000, 2 channels, then a packet word of
    // 3840 bytes. That word reads back as 960 samples per frame, four bytes per sample across the
    // two channels.
    const std::optional<AudioStreamRequest> opus = ParseOpenAudioStream(Bytes{3, 0, 0, 0xBB, 0x80, 2, 0, 0, 0x0F, 0});
    ASSERT_TRUE(opus);
    EXPECT_EQ(opus->codec, 3);
    EXPECT_EQ(opus->sampleRate, 48000);
    EXPECT_EQ(opus->channels, 2);
    EXPECT_EQ(opus->frameSamples, 960);

    struct Case {
        const char* name;
        Bytes payload;
    };
    const Case refused[] = {
        {"short", {3, 0, 0, 0xBB, 0x80, 2, 0, 0, 0x0F}},
        {"no channels", {3, 0, 0, 0xBB, 0x80, 0, 0, 0, 0x0F, 0}},
        {"three channels", {3, 0, 0, 0xBB, 0x80, 3, 0, 0, 0x0F, 0}},
        {"unknown codec", {4, 0, 0, 0xBB, 0x80, 2, 0, 0, 0x0F, 0}},
        {"rate 0", {3, 0, 0, 0, 0, 2, 0, 0, 0x0F, 0}},
        {"no bytes per packet", {3, 0, 0, 0xBB, 0x80, 2, 0, 0, 0, 0}},
        {"huge packets", {3, 0, 0, 0xBB, 0x80, 2, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : refused) EXPECT_FALSE(ParseOpenAudioStream(c.payload)) << c.name;

    // A data message is a big-endian 32-bit stream id followed by the packet bytes. Three bytes
    // cannot hold the id.
    const Bytes payload{0, 0, 0, 7, 1, 2};
    const std::optional<AudioStreamPacket> data = ParseAudioStreamData(payload);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->streamId, 7u);
    EXPECT_EQ(Bytes(data->packet.begin(), data->packet.end()), (Bytes{1, 2}));
    EXPECT_FALSE(ParseAudioStreamData(Bytes{0, 0, 7}));
}

TEST(PlayerProtocolTest, Answers) {
    EXPECT_EQ(BuildReadyReply(), (Bytes{0x0A, 0x02}));
    EXPECT_EQ(BuildAudioStreamOpenedReply(1), (Bytes{0x0A, 0x05, 0, 0, 0, 1}));
    // The answer holds a big-endian byte length, then the text. Here 0x10 = 16 bytes carries the 8
    // UTF-16 units of /no/such.
    const Bytes missing = BuildImageMissingReply(u"/no/such");
    Bytes expected{0x0A, 0x04, 0, 0, 0, 0x10};
    for (char c : std::string("/no/such")) expected.insert(expected.end(), {static_cast<uint8_t>(c), 0});
    EXPECT_EQ(missing, expected);
    // A 300-unit path comes back as a 6-byte head plus 520 bytes, which is 260 units of text.
    EXPECT_EQ(BuildImageMissingReply(std::u16string(300, u'x')).size(), 6u + 520u);
}

}  // namespace
