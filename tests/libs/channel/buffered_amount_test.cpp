#include <thread>

#include "link_fixture.h"
#include "sctp_packets.h"
#include "sctp_round_trip.h"
#include "tests/support/wait_until.h"

namespace vantric::channel::test {
namespace {

// An SCTP packet: common header, then chunks of (type, TSN, user data bytes), each padded
// to four bytes as on the wire.
std::vector<uint8_t> Packet(const std::vector<std::tuple<uint8_t, uint32_t, size_t>>& chunks) {
    std::vector<uint8_t> bytes(12, 0);
    for (const auto& [type, tsn, data] : chunks) {
        const size_t length = (type == 0 ? 16 : 8) + data;
        const size_t at = bytes.size();
        bytes.resize(at + ((length + 3) & ~size_t{3}), 0);
        bytes[at] = type;
        bytes[at + 2] = static_cast<uint8_t>(length >> 8);
        bytes[at + 3] = static_cast<uint8_t>(length);
        for (int i = 0; i < 4; ++i) bytes[at + 4 + i] = static_cast<uint8_t>(tsn >> (24 - 8 * i));
    }
    return bytes;
}

TEST(SctpSendMeter, CountsTheUserDataOfNewDataChunksOnly) {
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> packets;
        uint64_t expected;
    };
    const uint32_t top = 0xFFFFFFFEu;
    const Case cases[] = {
        {"one chunk", {Packet({{0, 10, 1200}})}, 1200},
        {"padded chunks in one packet", {Packet({{0, 10, 5}, {0, 11, 7}, {0, 12, 1}})}, 13},
        {"a retransmission counts once", {Packet({{0, 10, 100}, {0, 11, 50}}), Packet({{0, 10, 100}})}, 150},
        {"control chunks count nothing", {Packet({{3, 0, 12}, {0, 5, 9}, {6, 0, 4}})}, 9},
        {"TSNs wrap around", {Packet({{0, top, 3}}), Packet({{0, top + 1, 4}, {0, top + 2, 5}})}, 12},
        {"a truncated chunk ends the packet",
         {[] {
             auto p = Packet({{0, 1, 8}, {0, 2, 40}});
             p.resize(p.size() - 4);
             return p;
         }()},
         8},
    };
    for (const Case& c : cases) {
        uint32_t highest = 0;
        bool seen = false;
        uint64_t total = 0;
        for (const auto& packet : c.packets) total += NewDataBytes(packet.data(), packet.size(), highest, seen);
        EXPECT_EQ(total, c.expected) << c.name;
    }
}

TEST(SctpPackets, TheCumulativeAckIsReadFromTheFirstSackChunk) {
    struct Case {
        const char* name;
        std::vector<uint8_t> packet;
        bool found;
        uint32_t cumulativeAck;
    };
    // A SACK without gap reports is 16 bytes: 8 of header and TSN, 8 of window and counts.
    const Case cases[] = {
        {"a SACK alone", Packet({{3, 77, 8}}), true, 77},
        {"a SACK bundled after DATA", Packet({{0, 5, 3}, {3, 0xFFFFFFF0u, 8}}), true, 0xFFFFFFF0u},
        {"the first of two SACKs", Packet({{3, 9, 8}, {3, 12, 8}}), true, 9},
        {"no SACK", Packet({{0, 5, 30}, {6, 0, 4}}), false, 0},
        {"a SACK shorter than its fixed part", Packet({{3, 77, 4}}), false, 0},
        {"a chunk running past the packet",
         [] {
             auto p = Packet({{0, 1, 8}, {3, 2, 8}});
             p.resize(p.size() - 4);
             return p;
         }(),
         false, 0},
    };
    for (const Case& c : cases) {
        uint32_t cumulativeAck = 0;
        EXPECT_EQ(CumulativeTsnAck(c.packet.data(), c.packet.size(), cumulativeAck), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(cumulativeAck, c.cumulativeAck) << c.name;
        }
    }
}

TEST(SctpRoundTrip, TheLeastRecentSampleIsTheNewestAcknowledgedTsnsTime) {
    using namespace std::chrono_literals;
    const auto t0 = SctpRoundTrip::Clock::now();
    SctpRoundTrip roundTrip;
    EXPECT_EQ(roundTrip.Recent(t0), 0us) << "nothing measured yet";
    roundTrip.Sent(0xFFFFFFFEu, t0);
    roundTrip.Sent(0xFFFFFFFFu, t0 + 2ms);
    roundTrip.Sent(3, t0 + 4ms);  // TSNs wrap
    roundTrip.Acknowledged(0xFFFFFFFDu, t0 + 5ms);
    EXPECT_EQ(roundTrip.Recent(t0 + 5ms), 0us) << "a SACK covering nothing sent is no sample";
    roundTrip.Acknowledged(0, t0 + 12ms);
    EXPECT_EQ(roundTrip.Recent(t0 + 12ms), 10ms) << "timed by the newest TSN it covers";
    roundTrip.Sent(4, t0 + 20ms);
    roundTrip.Acknowledged(4, t0 + 60ms);
    EXPECT_EQ(roundTrip.Recent(t0 + 60ms), 10ms) << "the least of the recent samples (40 ms for TSN 3 and 4)";
    roundTrip.Sent(5, t0 + 150ms);
    roundTrip.Acknowledged(5, t0 + 180ms);
    EXPECT_EQ(roundTrip.Recent(t0 + 180ms), 10ms) << "the span before still counts";
    roundTrip.Sent(6, t0 + 290ms);
    roundTrip.Acknowledged(6, t0 + 330ms);
    EXPECT_EQ(roundTrip.Recent(t0 + 330ms), 30ms) << "older spans are forgotten";
    EXPECT_EQ(roundTrip.Recent(t0 + 600ms), 0us) << "nothing measured lately";
}

// The SCTP stack's share of the buffered amount returns to 0 once everything was sent; a
// sender pacing on it would otherwise wait for ever.
TEST_F(LinkTest, BufferedAmountReturnsToZeroOnceAMegabyteWasDelivered) {
    StartEngineSide(0, LoopbackOptions());
    StartEngineSide(1, LoopbackOptions());
    const uint64_t callerId = api_[0].createCaller();
    ASSERT_TRUE(WaitOpen(0));
    ASSERT_TRUE(WaitOpen(1));

    constexpr size_t kMessages = 64;
    const std::vector<uint8_t> message(kRtcMaxMessageSize, 0x5A);
    for (size_t i = 0; i < kMessages; ++i) ASSERT_EQ(api_[0].send(callerId, message), 0);
    ASSERT_TRUE(WaitFor(
        1, [](SideRecord& r) { return r.messages.size() == kMessages; }, std::chrono::seconds(60)));
    EXPECT_TRUE(
        vantric::test::WaitUntil([&] { return engines_[0]->BufferedAmount(callerId) == 0; }, std::chrono::seconds(30)))
        << engines_[0]->BufferedAmount(callerId);
}

// A sender waiting for room is woken as the SCTP stack sends: the wait ends with the amount
// down to the threshold, long before its time-out; an unknown peer holds nothing to wait for.
TEST_F(LinkTest, AWaitForRoomEndsOnceTheChannelHasSentDownToTheThreshold) {
    StartEngineSide(0, LoopbackOptions());
    StartEngineSide(1, LoopbackOptions());
    const uint64_t callerId = api_[0].createCaller();
    ASSERT_TRUE(WaitOpen(0));
    ASSERT_TRUE(WaitOpen(1));
    EXPECT_TRUE(engines_[0]->WaitBufferedAtMost(callerId + 1000, 0, std::chrono::milliseconds(0)));

    constexpr size_t kMessages = 256;
    constexpr uint64_t kThreshold = 64 * 1024;
    const std::vector<uint8_t> message(kRtcMaxMessageSize, 0x5A);
    for (size_t i = 0; i < kMessages; ++i) ASSERT_EQ(api_[0].send(callerId, message), 0);
    EXPECT_TRUE(engines_[0]->WaitBufferedAtMost(callerId, kThreshold, std::chrono::seconds(60)));
    EXPECT_LE(engines_[0]->BufferedAmount(callerId), kThreshold);
    EXPECT_TRUE(engines_[0]->WaitBufferedAtMost(callerId, 0, std::chrono::seconds(60)));
    EXPECT_EQ(engines_[0]->BufferedAmount(callerId), 0u);
    EXPECT_TRUE(WaitFor(
        1, [](SideRecord& r) { return r.messages.size() == kMessages; }, std::chrono::seconds(60)));
}

// The SACKs the other side sends back time the data: a sender sees the round trip while it sends.
TEST_F(LinkTest, TheRoundTripIsMeasuredWhileDataFlows) {
    StartEngineSide(0, LoopbackOptions());
    StartEngineSide(1, LoopbackOptions());
    const uint64_t callerId = api_[0].createCaller();
    ASSERT_TRUE(WaitOpen(0));
    ASSERT_TRUE(WaitOpen(1));
    EXPECT_EQ(engines_[0]->RecentRoundTrip(callerId + 1000), 0u) << "an unknown peer";
    const std::vector<uint8_t> message(4096, 0x5A);
    uint64_t roundTrip = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (roundTrip == 0 && std::chrono::steady_clock::now() < deadline) {
        ASSERT_EQ(api_[0].send(callerId, message), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        roundTrip = engines_[0]->RecentRoundTrip(callerId);
    }
    EXPECT_GT(roundTrip, 0u);
    EXPECT_LT(roundTrip, 1000000u) << "a loopback round trip in microseconds";
}

}  // namespace
}  // namespace vantric::channel::test
