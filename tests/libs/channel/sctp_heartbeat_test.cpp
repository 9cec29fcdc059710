/*
 * Tests the SCTP heartbeat helpers on hand-built packets: the CRC-32C routine, the HEARTBEAT
 * packet built for an association, reading the ports and verification tag from outgoing packets,
 * and removing our own HEARTBEAT ACK chunks from incoming ones. AnswerTo builds each answer from a
 * real request, so a test packet carries the same heartbeat information and nonce that the builder
 * wrote. ChecksumHolds checks every packet the code under test rewrites. Chunks other than the
 * answer must come through byte for byte, and each packet that is not a well-formed answer
 * carrying our nonce is refused.
 */
#include "sctp_heartbeat.h"

#include <gtest/gtest.h>

#include <vector>

namespace vantric::channel {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint64_t kNonce = 0x0102030405060708ull;
// Written big-endian into the common header: 5000 is 0x1388 and 5001 is 0x1389, as the heartbeat
// test checks.
const SctpAddress kAddress{5000, 5001, 0xA1B2C3D4u};

// The checksum sits in bytes 8 to 11 of the common header and is read least significant byte
// first.
uint32_t ChecksumOf(const Bytes& packet) {
    return packet[8] | (packet[9] << 8) | (packet[10] << 16) | (static_cast<uint32_t>(packet[11]) << 24);
}

// Takes the packet by value so it can zero the checksum field, which is how the sum is computed,
// and then compares the CRC-32C of the whole packet with the stored value.
bool ChecksumHolds(Bytes packet) {
    const uint32_t stored = ChecksumOf(packet);
    for (size_t i = 8; i < 12; ++i) packet[i] = 0;
    return Crc32c(packet.data(), packet.size()) == stored;
}

// The other side's answer: the request with the chunk type changed, maybe among other chunks.
Bytes AnswerTo(const Bytes& heartbeat, const Bytes& before = {}, const Bytes& after = {}) {
    // Copies the 12-byte common header as it is, including the request's checksum, so only packets
    // rewritten by the code under test are expected to carry a correct one.
    Bytes answer(heartbeat.begin(), heartbeat.begin() + 12);
    answer.insert(answer.end(), before.begin(), before.end());
    Bytes chunk(heartbeat.begin() + 12, heartbeat.end());
    // Chunk type 4 (HEARTBEAT) becomes 5 (HEARTBEAT ACK). The heartbeat information, and with it
    // the nonce, is echoed unchanged.
    chunk[0] = 5;
    answer.insert(answer.end(), chunk.begin(), chunk.end());
    answer.insert(answer.end(), after.begin(), after.end());
    return answer;
}

// A SACK (cumulative TSN 7) and a DATA chunk with 3 bytes of payload padded to four.
const Bytes kSack = {3, 0, 0, 16, 0, 0, 0, 7, 0, 1, 0, 0, 0, 0, 0, 0};
// Length 19 counts the 16-byte DATA header and the 3 payload bytes; the trailing zero pads the
// chunk to 20.
const Bytes kData = {0, 3, 0, 19, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 53, 'a', 'b', 'c', 0};

TEST(SctpHeartbeatTest, Crc32cMatchesTheKnownVectors) {
    const Bytes zeros(32, 0x00), ones(32, 0xFF);
    Bytes ascending(32);
    for (size_t i = 0; i < ascending.size(); ++i) ascending[i] = static_cast<uint8_t>(i);
    // Standard CRC-32C check values for 32 zero bytes, 32 0xFF bytes and the bytes 0 to 31.
    EXPECT_EQ(Crc32c(zeros.data(), zeros.size()), 0x8A9136AAu);
    EXPECT_EQ(Crc32c(ones.data(), ones.size()), 0x62A8AB43u);
    EXPECT_EQ(Crc32c(ascending.data(), ascending.size()), 0x46DD794Eu);
}

TEST(SctpHeartbeatTest, TheHeartbeatGoesToTheAssociationWithItsChecksum) {
    const Bytes packet = HeartbeatPacket(kAddress, kNonce);
    // A 12-byte common header plus a 24-byte chunk: 4 bytes of chunk header and a 20-byte
    // parameter, which is itself 4 bytes of header and 16 of heartbeat information.
    ASSERT_EQ(packet.size(), 12u + 24u);
    EXPECT_EQ(Bytes(packet.begin(), packet.begin() + 8), (Bytes{0x13, 0x88, 0x13, 0x89, 0xA1, 0xB2, 0xC3, 0xD4}));
    EXPECT_EQ(packet[12], 4);  // HEARTBEAT
    EXPECT_EQ((packet[14] << 8) | packet[15], 24);
    EXPECT_EQ((packet[16] << 8) | packet[17], 1);  // heartbeat information
    EXPECT_EQ((packet[18] << 8) | packet[19], 20);
    EXPECT_TRUE(ChecksumHolds(packet));
}

TEST(SctpHeartbeatTest, TheAddressIsReadFromOutgoingPacketsButNotFromAnInit) {
    // 36 is the whole heartbeat packet, 12 + 24.
    const std::optional<SctpAddress> address = AddressOfOutgoing(HeartbeatPacket(kAddress, kNonce).data(), 36);
    ASSERT_TRUE(address);
    EXPECT_EQ(address->sourcePort, 5000);
    EXPECT_EQ(address->destinationPort, 5001);
    EXPECT_EQ(address->verificationTag, 0xA1B2C3D4u);
    // A packet whose first chunk is type 1 (INIT) is refused, and so is a bare 12-byte header with
    // no chunk.
    Bytes init = {0x13, 0x88, 0x13, 0x89, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 4};
    EXPECT_FALSE(AddressOfOutgoing(init.data(), init.size()));
    EXPECT_FALSE(AddressOfOutgoing(init.data(), 12));
}

struct AnswerCase {
    const char* name;
    Bytes before;
    Bytes after;
};

TEST(SctpHeartbeatTest, OurAnswersAreTakenOutAndTheRestKept) {
    const Bytes heartbeat = HeartbeatPacket(kAddress, kNonce);
    const AnswerCase cases[] = {
        {"alone", {}, {}},
        {"after a SACK", kSack, {}},
        {"before DATA", {}, kData},
        {"between", kSack, kData},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes answer = AnswerTo(heartbeat, c.before, c.after);
        // The rest keeps the header and the other chunks in their order, with only the answer cut
        // out.
        const std::optional<Bytes> rest = WithoutHeartbeatAcks(answer.data(), answer.size(), kNonce);
        ASSERT_TRUE(rest);
        Bytes expected(answer.begin(), answer.begin() + 12);
        expected.insert(expected.end(), c.before.begin(), c.before.end());
        expected.insert(expected.end(), c.after.begin(), c.after.end());
        ASSERT_EQ(rest->size(), expected.size());
        // Bytes 8 to 11 are skipped because the checksum is recomputed over the shorter packet;
        // ChecksumHolds checks it instead.
        EXPECT_TRUE(std::equal(rest->begin() + 12, rest->end(), expected.begin() + 12));
        EXPECT_TRUE(std::equal(rest->begin(), rest->begin() + 8, expected.begin()));
        // In the alone case only the header is left, so HasChunks is false.
        EXPECT_EQ(HasChunks(*rest), !c.before.empty() || !c.after.empty());
        EXPECT_TRUE(ChecksumHolds(*rest));
    }
}

TEST(SctpHeartbeatTest, OtherPacketsAreLeftAlone) {
    const Bytes heartbeat = HeartbeatPacket(kAddress, kNonce);
    Bytes plain(heartbeat.begin(), heartbeat.begin() + 12);
    plain.insert(plain.end(), kData.begin(), kData.end());
    const Bytes otherNonce = AnswerTo(HeartbeatPacket(kAddress, kNonce + 1));
    Bytes theirHeartbeat = heartbeat;  // a request, not an answer
    Bytes cut = AnswerTo(heartbeat, kSack);
    cut.resize(cut.size() - 3);
    Bytes lying = AnswerTo(heartbeat);
    lying[15] = 200;  // a chunk length past the end
    // Each packet is refused: one with no heartbeat ack, an answer to another nonce, a request
    // rather than an answer, an answer cut 3 bytes short, a chunk length of 200 running past the
    // end, and 8 bytes, which is shorter than a common header.
    for (const Bytes& packet : {plain, otherNonce, theirHeartbeat, cut, lying, Bytes(8, 0)}) {
        EXPECT_FALSE(WithoutHeartbeatAcks(packet.data(), packet.size(), kNonce));
    }
}

}  // namespace
}  // namespace vantric::channel
