// The ring, received file names and the viewer records of LAN hellos.
#include <gtest/gtest.h>

#include <cstring>

#include "service/core/phone/discovery.h"
#include "service/core/phone/file_receive.h"
#include "service/core/phone/phone_message_ring.h"
#include "tests/service/phone/phone_test_support.h"

namespace vantric::test {
namespace {

using service::PhoneMessageRing;
using service::PhoneRingEntry;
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

TEST(DiscoveryTest, VersionsUpTo733AreOldPeers) {
    EXPECT_EQ(service::OldPeerFlag("7.3.3"), 1);
    EXPECT_EQ(service::OldPeerFlag("7.4.0"), 0);
}

}  // namespace
}  // namespace vantric::test
