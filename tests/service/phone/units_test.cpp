// The ring, received file names and the viewer records of LAN hellos.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "service/core/phone/discovery.h"
#include "service/core/phone/file_receive.h"
#include "service/core/phone/phone_message_ring.h"
#include "tests/support/phone/phone_link_fixture.h"

namespace vantric::test {
namespace {

using service::PhoneMessageRing;
using service::PhoneRingEntry;
using service::TransportKind;

// The reader sets the pace: a writer that finds seven unread messages waits, and every
// message arrives, in order, however slow the reader.
TEST(PhoneRingTest, FullRingMakesTheWriterWaitForTheReader) {
    PhoneMessageRing ring;
    constexpr uint32_t kMessages = 2000;
    std::thread writer([&] {
        for (uint32_t i = 0; i < kMessages; ++i) {
            uint8_t m[4];
            std::memcpy(m, &i, sizeof m);
            ring.Push(TransportKind::Udp, nullptr, m, sizeof m, nullptr);
        }
    });
    uint32_t next = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The deadline bounds the loop, so a stuck writer ends the test instead of hanging it.
    while (next < kMessages && std::chrono::steady_clock::now() < deadline) {
        // Checked on every turn: the writer waits before Pending would pass kSlotCount - 1.
        EXPECT_LE(ring.Pending(), PhoneMessageRing::kSlotCount - 1);
        PhoneRingEntry e;
        // On an empty ring Pop returns false at once; the reader yields and tries again.
        if (!ring.Pop(e)) {
            std::this_thread::yield();
            continue;
        }
        uint32_t got = 0;
        std::memcpy(&got, e.slot.message, sizeof got);
        EXPECT_EQ(got, next);
        // Stopping at the first message out of order avoids a cascade of follow-on failures.
        if (got != next) break;
        ++next;
        // A pause every 100 messages lets the writer get ahead and reach a full ring.
        if (next % 100 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A reader that stopped early releases the writer, which would wait for room forever.
    ring.Close();
    writer.join();
    EXPECT_EQ(next, kMessages);
}

TEST(PhoneRingTest, ClosingReleasesAWaitingWriter) {
    PhoneMessageRing ring;
    // Push returns true only for the message that finds the ring empty. Here i=1 gives true and 2
    // through 7 give false, which leaves seven messages unread.
    for (uint8_t i = 1; i <= 7; ++i) ASSERT_EQ(ring.Push(TransportKind::Udp, nullptr, &i, 1, nullptr), i == 1);
    std::atomic<bool> pushed{false};
    std::thread writer([&] {
        const uint8_t m = 8;
        ring.Push(TransportKind::Udp, nullptr, &m, 1, nullptr);
        pushed.store(true);
    });
    // The 100 ms give the writer time to reach its wait, so pushed still being false shows that it
    // is blocked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(pushed.load());
    ring.Close();
    writer.join();
    // Close released the writer without storing its message, so the seven remain. Open lets Pop
    // take again, and the first message out is still 1.
    EXPECT_EQ(ring.Pending(), 7u);
    ring.Open();
    PhoneRingEntry e;
    ASSERT_TRUE(ring.Pop(e));
    EXPECT_EQ(e.slot.message[0], 1);
}

TEST(PhoneRingTest, SlotIsZeroFilledAndKeepsAtMostTheLimit) {
    PhoneMessageRing ring;
    Bytes big(1500, 0xAB);
    // A 1500-byte message is pushed, and the slot keeps only 1024 bytes of it.
    ring.Push(TransportKind::Tcp, nullptr, big.data(), static_cast<uint32_t>(big.size()), nullptr);
    const uint8_t small[] = {1, 2};
    ring.Push(TransportKind::Udp, nullptr, small, 2, nullptr);
    PhoneRingEntry e;
    ASSERT_TRUE(ring.Pop(e));
    EXPECT_EQ(e.slot.length, 1024u);
    ASSERT_TRUE(ring.Pop(e));
    EXPECT_EQ(e.slot.length, 2u);
    // The bytes past the two stored ones read as zero.
    EXPECT_EQ(e.slot.message[2], 0);
    EXPECT_FALSE(ring.Pop(e));
}

struct NameCase {
    std::u16string name;
    std::optional<std::string> safe;
};

TEST(SafeFileNameTest, KeepsOnlyTheLastComponent) {
    const NameCase cases[] = {
        {u"photo.jpg", "photo.jpg"}, {u"../x", "x"},          {u"..\\..\\evil.txt", "evil.txt"},
        {u"/etc/passwd", "passwd"},  {u"dir/", std::nullopt}, {u"..", std::nullopt},
        {u".", std::nullopt},        {u"", std::nullopt},     {std::u16string(u"a\0b", 3), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(service::SafeFileName(c.name), c.safe);
}

// 7.3.3 counts as old (flag 1); 7.4.0 does not.
TEST(DiscoveryTest, VersionsUpTo733AreOldPeers) {
    EXPECT_EQ(service::OldPeerFlag("7.3.3"), 1);
    EXPECT_EQ(service::OldPeerFlag("7.4.0"), 0);
}

}  // namespace
}  // namespace vantric::test
