/*
 * Checks PacketReassembler::Push, which reads a 2-byte big-endian sequence and an indicator byte
 * from each packet. It hands a whole packet's payload straight back and joins fragment payloads
 * from a start bit to an end bit, answering 0 with the unit's pointer and length when one is
 * ready. Whole and Fragment build the two packet forms, and a table replays step sequences on a
 * fresh reassembler per case. Separate tests cover the byte cap, the fragment-count cap, and a
 * lossy random stream cut the way the sender cuts units.
 */
#include "common/media/packet_reassembler.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace vantric {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Whole(uint16_t seq, const std::string& payload) {
    Bytes p{static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq), 0x00};
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

// Indicator 0x7C marks a fragment; the next byte carries start 0x80, end 0x40 and a low type
// value, and only the bytes after it join into the unit.
Bytes Fragment(uint16_t seq, bool start, bool end, const std::string& payload, uint8_t nal = 5) {
    Bytes p{static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq), 0x7C,
            static_cast<uint8_t>((start ? 0x80 : 0) | (end ? 0x40 : 0) | nal)};
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

struct Step {
    Bytes packet;
    int result;
    std::string unit;  // checked when result is 0
};

struct SequenceCase {
    const char* name;
    std::vector<Step> steps;
};

TEST(PacketReassembler, FragmentSequences) {
    // The very first fragment a reassembler ever sees creates its records and answers -1;
    // after that a unit's first fragment answers 1.
    const SequenceCase cases[] = {
        {"whole unit of length 0", {{Whole(1, ""), 0, ""}}},
        {"whole unit", {{Whole(7, "abc"), 0, "abc"}}},
        {"in order",
         {{Fragment(1, true, false, "ab"), -1, ""},
          {Fragment(2, false, false, "cd"), -1, ""},
          {Fragment(3, false, true, "ef"), 0, "abcdef"},
          {Fragment(4, true, false, "gh"), 1, ""},
          {Fragment(5, false, true, "i"), 0, "ghi"}}},
        {"sequence wraps at 65535",
         {{Fragment(65533, true, false, "x"), -1, ""},
          {Fragment(65534, false, false, "y"), -1, ""},
          {Fragment(0, false, true, "z"), 0, "xyz"}}},
        {"lost middle drops the rest until the next start",
         {{Fragment(10, true, false, "a"), -1, ""},
          {Fragment(12, false, false, "c"), 1, ""},
          {Fragment(13, false, true, "d"), 1, ""},
          {Fragment(14, true, false, "N"), 1, ""},
          {Fragment(15, false, true, "EW"), 0, "NEW"}}},
        {"duplicate fragment is dropped",
         {{Fragment(20, true, false, "a"), -1, ""},
          {Fragment(21, false, false, "b"), -1, ""},
          {Fragment(21, false, false, "b"), 1, ""},
          {Fragment(22, false, true, "c"), 0, "abc"}}},
        {"out of order is dropped",
         {{Fragment(30, true, false, "a"), -1, ""},
          {Fragment(32, false, true, "c"), 1, ""},
          {Fragment(31, false, false, "b"), -1, ""},
          {Fragment(32, false, true, "c"), 0, "abc"}}},
        {"a fragment with start and end bits is stored, not handed out",
         {{Fragment(1, true, false, "a"), -1, ""},
          {Fragment(2, false, true, "b"), 0, "ab"},
          {Fragment(3, true, true, "solo"), 1, ""}}},
        {"a new start abandons an unfinished unit",
         {{Fragment(50, true, false, "old"), -1, ""},
          {Fragment(51, true, false, "new"), 1, ""},
          {Fragment(52, false, true, "!"), 0, "new!"}}},
        {"headless run after a finished unit is dropped by the sequence check",
         {{Fragment(60, true, false, "a"), -1, ""},
          {Fragment(61, false, true, "b"), 0, "ab"},
          {Fragment(63, false, true, "x"), 1, ""}}},
        {"whole unit between fragments leaves them alone",
         {{Fragment(70, true, false, "a"), -1, ""},
          {Whole(71, "w"), 0, "w"},
          {Fragment(71, false, true, "b"), 0, "ab"}}},
        {"unknown indicator is not a media packet and changes nothing",
         {{Bytes{0, 1, 0x05, 0xAA}, -1, ""},
          {Fragment(80, true, false, "a"), -1, ""},
          {Bytes{0, 81, 0x05}, -1, ""},
          {Fragment(81, false, true, "b"), 0, "ab"}}},
        {"too short for the header",
         {{Bytes{}, -1, ""}, {Bytes{0}, -1, ""}, {Bytes{0, 1}, -1, ""}, {Bytes{0, 1, 0x1C}, -1, ""}}},
    };
    // Reading the table: a non-start fragment is taken only when its sequence is one past the last
    // fragment taken, and a mismatched one answers 1 without moving that expectation. That is why
    // 31 and then 32 still finish "abc" while 13, after the dropped 12, is refused. Whole units
    // and packets with an unknown indicator do not move the expectation either.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh reassembler per case keeps one case's state from changing another case's
        // answers.
        PacketReassembler reassembler;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const auto& step = c.steps[i];
            const uint8_t* unit = nullptr;
            // Seeded with a non-zero length, so the empty whole unit proves that Push writes 0
            // rather than leaving the old value.
            size_t unitLength = 99;
            ASSERT_EQ(reassembler.Push(step.packet.data(), step.packet.size(), unit, unitLength), step.result);
            if (step.result == 0) {
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(unit), unitLength), step.unit);
            }
        }
    }
}

TEST(PacketReassembler, OversizeUnitIsDroppedAndTheNextStartRecovers) {
    PacketReassembler reassembler;
    const std::string chunk(16379, 'x');
    const uint8_t* unit;
    size_t unitLength;
    uint16_t seq = 0;
    auto push = [&](const Bytes& p) { return reassembler.Push(p.data(), p.size(), unit, unitLength); };

    push(Fragment(seq++, true, false, chunk));
    // Dividing the cap by the chunk size and adding 2 makes the start plus these middles exceed
    // kMaxUnitBytes by more than one chunk, whatever the cap is.
    const size_t needed = PacketReassembler::kMaxUnitBytes / chunk.size() + 2;
    int last = 0;
    for (size_t i = 0; i < needed; ++i) last = push(Fragment(seq++, false, false, chunk));
    EXPECT_EQ(last, 1);                                       // past the cap: dropped
    EXPECT_EQ(push(Fragment(seq++, false, true, chunk)), 1);  // the rest of that unit too

    // A new start clears the dropped unit; it answers 1 because this reassembler has already seen
    // a start.
    EXPECT_EQ(push(Fragment(seq++, true, false, "ok")), 1);
    EXPECT_EQ(push(Fragment(seq++, false, true, "!")), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(unit), unitLength), "ok!");
}

TEST(PacketReassembler, EndlessEmptyFragmentsAreCapped) {
    PacketReassembler reassembler;
    const uint8_t* unit;
    size_t unitLength;
    uint16_t seq = 0;
    Bytes start = Fragment(seq++, true, false, "");
    reassembler.Push(start.data(), start.size(), unit, unitLength);
    int result = 0;
    // Empty fragments add no bytes, so only kMaxFragments can stop this run; the sequence wraps
    // modulo 65535 like the sender's, so no fragment is refused for its number.
    for (size_t i = 0; i < PacketReassembler::kMaxFragments + 10; ++i) {
        Bytes p = Fragment(seq, false, false, "");
        seq = static_cast<uint16_t>((seq + 1) % 65535);
        result = reassembler.Push(p.data(), p.size(), unit, unitLength);
    }
    EXPECT_EQ(result, 1);
}

// Units cut the way the sender cuts them, with random losses: every unit handed out is one
// that was sent, whole, never a mix of two.
TEST(PacketReassembler, RandomisedLossyRoundTrip) {
    std::mt19937 rng(1234);
    PacketReassembler reassembler;
    // Starting close to 65535 makes the sequence wrap within the first few units.
    uint16_t seq = 65500;
    int delivered = 0;
    for (int n = 0; n < 300; ++n) {
        std::string sent(std::uniform_int_distribution<size_t>(0, 60000)(rng), '\0');
        for (auto& ch : sent) ch = static_cast<char>(rng());
        std::vector<Bytes> packets;
        // Mirrors the fragmenter's limits: up to 16380 bytes go whole, and longer units are cut
        // into 16379-byte fragments, with end set on the chunk that reaches the last byte.
        if (sent.size() <= 16380) {
            packets.push_back(Whole(seq, sent));
            seq = static_cast<uint16_t>((seq + 1) % 65535);
        } else {
            for (size_t at = 0; at < sent.size(); at += 16379) {
                const bool start = at == 0;
                const bool end = at + 16379 >= sent.size();
                packets.push_back(Fragment(seq, start, end, sent.substr(at, 16379)));
                seq = static_cast<uint16_t>((seq + 1) % 65535);
            }
        }
        bool lost = false;
        for (const auto& p : packets) {
            // Each packet is lost with a 1-in-10 chance, and lost is reset for every unit.
            if (std::uniform_int_distribution<int>(0, 9)(rng) == 0) {
                lost = true;
                continue;
            }
            const uint8_t* unit;
            size_t unitLength;
            if (reassembler.Push(p.data(), p.size(), unit, unitLength) == 0) {
                // A unit that lost any packet must never come out, and one that does come out must
                // equal what was sent.
                ASSERT_FALSE(lost);
                ASSERT_EQ(std::string(reinterpret_cast<const char*>(unit), unitLength), sent);
                ++delivered;
            }
        }
    }
    // More than 100 of the 300 units must arrive, so losses must not stop the reassembler from
    // taking later units.
    EXPECT_GT(delivered, 100);
}

}  // namespace
}  // namespace vantric
