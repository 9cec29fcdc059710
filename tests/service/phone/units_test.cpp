// The ring, the text reassembly, received file names and the discovery messages.
#include <gtest/gtest.h>

#include <cstring>

#include "service/core/phone/discovery.h"
#include "service/core/phone/file_receive.h"
#include "service/core/phone/phone_message_ring.h"
#include "service/core/phone/text_chunk_assembler.h"
#include "tests/service/phone/phone_test_support.h"

namespace vantric::test {
namespace {

using service::PhoneMessageRing;
using service::PhoneRingEntry;
using service::PhoneTextAssembler;
using service::TransportKind;

TEST(PhoneRingTest, EightUnreadMessagesDropTheOldest) {
    PhoneMessageRing ring;
    for (uint8_t i = 1; i <= 8; ++i) ring.Push(TransportKind::Udp, nullptr, &i, 1, nullptr);
    EXPECT_EQ(ring.Pending(), 7u);
    PhoneRingEntry e;
    ASSERT_TRUE(ring.Pop(e));
    EXPECT_EQ(e.slot.message[0], 2);
}

TEST(PhoneRingTest, SlotIsZeroFilledAndKeepsAtMostTheLimit) {
    PhoneMessageRing ring;
    Bytes big(1500, 0xAB);
    ring.Push(TransportKind::Tcp, nullptr, big.data(), static_cast<uint32_t>(big.size()), nullptr);
    const uint8_t small[] = {1, 2};
    ring.Push(TransportKind::Udp, nullptr, small, 2, nullptr);
    PhoneRingEntry e;
    ASSERT_TRUE(ring.Pop(e));
    EXPECT_EQ(e.slot.length, 1024u);
    ASSERT_TRUE(ring.Pop(e));
    EXPECT_EQ(e.slot.length, 2u);
    EXPECT_EQ(e.slot.message[2], 0);
    EXPECT_FALSE(ring.Pop(e));
}

Bytes Chunk(uint32_t field, const Bytes& text) {
    Bytes c(6 + text.size(), 0);
    for (int i = 0; i < 4; ++i) c[i] = static_cast<uint8_t>(field >> (24 - 8 * i));
    std::copy(text.begin(), text.end(), c.begin() + 6);
    return c;
}

TEST(TextChunkAssemblerTest, SingleChunkStopsAtNul) {
    PhoneTextAssembler a;
    const auto text = a.Take(Chunk(8, {'h', 0, 'i', 0, 0, 0}));
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, u"hi");
}

struct HostileCase {
    const char* name;
    std::vector<Bytes> chunks;
    int completed;  // texts produced
};

class HostileChunkTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileChunkTest, NeverReadsOrWritesOutOfBounds) {
    PhoneTextAssembler a;
    int completed = 0;
    for (const auto& c : GetParam().chunks) {
        if (a.Take(c)) ++completed;
    }
    EXPECT_EQ(completed, GetParam().completed);
}

INSTANTIATE_TEST_SUITE_P(
    Series, HostileChunkTest,
    ::testing::Values(
        HostileCase{"field_below_two", {Chunk(0, {}), Chunk(1, {'a'})}, 0},
        HostileCase{"header_only_short", {Bytes{0, 0, 9}}, 0},
        HostileCase{"total_over_cap", {Chunk(0x7FFFFFFF, Bytes(1017, 'a'))}, 0},
        HostileCase{"short_chunks", {Chunk(3002, Bytes(3, 'a')), Chunk(3002, Bytes(2, 'b')), Chunk(3002, {})}, 1},
        HostileCase{"shrinking_total", {Chunk(3002, Bytes(1017, 'a')), Chunk(1500, Bytes(1017, 'b'))}, 0},
        HostileCase{"growing_total",
                    {Chunk(2002, Bytes(1017, 'a')), Chunk(60000, Bytes(1017, 'b')), Chunk(60000, Bytes(1017, 'c'))},
                    0},
        HostileCase{"oversized_chunk", {Chunk(2002, Bytes(1017, 'a')), Chunk(2002, Bytes(5000, 'b'))}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

struct NameCase {
    std::u16string name;
    std::optional<std::string> safe;
};

TEST(SafeFileNameTest, KeepsOnlyTheLastComponent) {
    const NameCase cases[] = {
        {u"photo.jpg", "photo.jpg"}, {u"../x", "x"},      {u"..\\..\\evil.txt", "evil.txt"},
        {u"/etc/passwd", "passwd"},  {u"dir/", std::nullopt}, {u"..", std::nullopt},
        {u".", std::nullopt},        {u"", std::nullopt},  {std::u16string(u"a\0b", 3), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(service::SafeFileName(c.name), c.safe);
}

TEST(DiscoveryTest, HostInfoKeepsSurrogatePairsWhole) {
    std::u16string name(126, u'x');
    name += u"\U0001F600";  // units 127 and 128
    const auto info = service::BuildHostInfo(0, name, "00000000000000000000000000000000");
    EXPECT_EQ(info[2], 252);
    EXPECT_EQ(info.size(), 252u + 39u);
}

TEST(DiscoveryTest, HelloFieldsMustFitTheMessage) {
    const Bytes truncated{4, 1, 2, 3, 4, 5, 6, 7, 8, 10, 'a', 0};
    EXPECT_FALSE(service::ParseHello(truncated));
    const Bytes whole{4, 1, 2, 3, 4, 5, 6, 7, 8, 2, 'a', 0, 1, '8', 0};
    const auto hello = service::ParseHello(whole);
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->idA, 0x0807060504030201u);
    EXPECT_EQ(hello->appVersion, "8");
    EXPECT_EQ(service::OldPeerFlag("7.3.3"), 1);
    EXPECT_EQ(service::OldPeerFlag("7.4.0"), 0);
}

}  // namespace
}  // namespace vantric::test
