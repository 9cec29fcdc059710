/*
 * Checks PacketFragmenter, which cuts one unit into numbered packets and passes each one to a send
 * callback; Recorder is that callback and keeps a copy of every packet it accepts. A table of unit
 * sizes pins the exact packet lengths and header bytes at the one-packet and fragment limits, and
 * checks that the payloads join back into the unit. Further tests cover the sequence wrap,
 * stopping at a failed send, and random units fed through PacketReassembler.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "common/media/packet_fragmenter.h"
#include "common/media/packet_reassembler.h"

namespace vantric {
namespace {

struct Recorder {
    std::vector<std::vector<uint8_t>> packets;
    int failAt = -1;  // index of the packet whose send fails
    static int Send(const uint8_t* packet, uint32_t length, void* self) {
        auto* r = static_cast<Recorder*>(self);
        // Refuses the packet whose index equals failAt, so that packet and any later one go
        // unrecorded; the default -1 never matches.
        if (static_cast<int>(r->packets.size()) == r->failAt) return -1;
        r->packets.emplace_back(packet, packet + length);
        return 0;
    }
};

// The i*7+3 pattern makes any misplaced byte show up in the join; the first byte is set apart
// because the fragment headers are built from it.
std::vector<uint8_t> Unit(size_t size, uint8_t first = 0x65) {
    std::vector<uint8_t> unit(size);
    for (size_t i = 0; i < size; ++i) unit[i] = static_cast<uint8_t>(i * 7 + 3);
    if (size > 0) unit[0] = first;
    return unit;
}

uint16_t Sequence(const std::vector<uint8_t>& packet) { return static_cast<uint16_t>(packet[0] << 8 | packet[1]); }

struct SizeCase {
    size_t unit;
    std::vector<size_t> packetLengths;
};

class FragmenterSizes : public testing::TestWithParam<SizeCase> {};

TEST_P(FragmenterSizes, CutsUnitsIntoPacketsThatJoinBack) {
    const SizeCase& c = GetParam();
    Recorder recorder;
    PacketFragmenter fragmenter(&Recorder::Send, &recorder);
    const auto unit = Unit(c.unit, 0x65);
    ASSERT_EQ(fragmenter.Send(unit.data(), unit.size()), 0);
    ASSERT_EQ(recorder.packets.size(), c.packetLengths.size());
    std::vector<uint8_t> joined;
    for (size_t i = 0; i < recorder.packets.size(); ++i) {
        const auto& p = recorder.packets[i];
        EXPECT_EQ(p.size(), c.packetLengths[i]);
        EXPECT_EQ(Sequence(p), i);
        if (c.packetLengths.size() == 1) {
            EXPECT_EQ(p[2], 0);
            joined.assign(p.begin() + 3, p.end());
        } else {
            // Worked from the first byte 0x65: its top three bits 0x60 with low bits 28 give 0x7C,
            // and byte 3 keeps the low bits 0x05, adding 0x80 on the first packet and 0x40 on the
            // last, so 0x85, then 0x05 for middles, then 0x45.
            EXPECT_EQ(p[2], (0x65 & 0xE0) | 28);
            const uint8_t header = (0x65 & 0x1F) | (i == 0 ? 0x80 : 0) | (i + 1 == c.packetLengths.size() ? 0x40 : 0);
            EXPECT_EQ(p[3], header);
            joined.insert(joined.end(), p.begin() + 4, p.end());
        }
    }
    EXPECT_EQ(joined, unit);
}

// A lone packet has a 3-byte header, so up to 16380 unit bytes fit in 16383; fragments carry 16379
// bytes behind 4, so 16381 splits into 16379 and 2 (16383 and 6), 32758 fills exactly two, and
// 32759 leaves 1 byte for a 5-byte third.
INSTANTIATE_TEST_SUITE_P(Table, FragmenterSizes,
                         testing::Values(SizeCase{0, {3}}, SizeCase{1, {4}}, SizeCase{16380, {16383}},
                                         SizeCase{16381, {16383, 6}}, SizeCase{32758, {16383, 16383}},
                                         SizeCase{32759, {16383, 16383, 5}}));

TEST(Fragmenter, SequenceCountsModulo65535) {
    Recorder recorder;
    PacketFragmenter fragmenter(&Recorder::Send, &recorder);
    const uint8_t byte = 1;
    for (int i = 0; i < 65536; ++i) ASSERT_EQ(fragmenter.Send(&byte, 1), 0);
    // After 65536 one-byte units the number 65535 has been skipped: the packet after 65534 carries
    // 0.
    EXPECT_EQ(Sequence(recorder.packets[65534]), 65534);
    EXPECT_EQ(Sequence(recorder.packets[65535]), 0);
}

struct FailCase {
    size_t unit;
    int failAt;
    int result;
    size_t sent;
};

class FragmenterFailures : public testing::TestWithParam<FailCase> {};

TEST_P(FragmenterFailures, StopsAtTheFirstFailedPacket) {
    const FailCase& c = GetParam();
    Recorder recorder;
    recorder.failAt = c.failAt;
    PacketFragmenter fragmenter(&Recorder::Send, &recorder);
    const auto unit = Unit(c.unit);
    EXPECT_EQ(fragmenter.Send(unit.data(), unit.size()), c.result);
    EXPECT_EQ(recorder.packets.size(), c.sent);
}

// A one-packet unit whose send fails answers -1; a 40000-byte unit makes three fragments and
// answers -3 when its first or second send fails and -2 when its third does, with the earlier
// packets already sent.
INSTANTIATE_TEST_SUITE_P(Table, FragmenterFailures,
                         testing::Values(FailCase{100, 0, -1, 0}, FailCase{40000, 0, -3, 0}, FailCase{40000, 1, -3, 1},
                                         FailCase{40000, 2, -2, 2}));

TEST(Fragmenter, RandomUnitsSurviveTheReassembler) {
    std::mt19937 random(7);
    Recorder recorder;
    PacketFragmenter fragmenter(&Recorder::Send, &recorder);
    PacketReassembler reassembler;
    // One reassembler serves all 60 rounds, so each finished unit must leave it ready for the next
    // unit, whose sequence carries on from the last; sizes up to 120000 cover both one-packet and
    // fragmented units.
    for (int round = 0; round < 60; ++round) {
        std::vector<uint8_t> unit(1 + random() % 120000);
        for (auto& b : unit) b = static_cast<uint8_t>(random());
        recorder.packets.clear();
        ASSERT_EQ(fragmenter.Send(unit.data(), unit.size()), 0);
        const uint8_t* out = nullptr;
        size_t outLength = 0;
        int result = PacketReassembler::kNothingYet;
        for (const auto& p : recorder.packets) result = reassembler.Push(p.data(), p.size(), out, outLength);
        ASSERT_EQ(result, PacketReassembler::kUnitReady) << "unit of " << unit.size();
        EXPECT_EQ(std::vector<uint8_t>(out, out + outLength), unit);
    }
}

}  // namespace
}  // namespace vantric
