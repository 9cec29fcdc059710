/*
 * Exercises MessageQueue, a ring of slots that keeps one slot free and grows by one slot per push
 * when full, up to kMaxSlots. Past that bound it drops the oldest unread message. Pop copies the
 * next message out and returns its length, or kEmpty (all bits set) when nothing waits. Messages
 * longer than the per-slot limit are dropped and not counted. The last test runs one pusher thread
 * against one popper.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/pipe/message_queue.h"

namespace vantric {
namespace {

// Pop takes no buffer length, so every test sizes its buffer to at least the queue's per-message
// limit, the constructor's second argument.
std::string PopText(MessageQueue& queue, std::vector<uint8_t>& buffer) {
    const uint32_t length = queue.Pop(buffer.data());
    if (length == MessageQueue::kEmpty) return "<empty>";
    return std::string(reinterpret_cast<const char*>(buffer.data()), length);
}

void PushText(MessageQueue& queue, const std::string& text) {
    queue.Push(text.data(), static_cast<uint32_t>(text.size()));
}

TEST(MessageQueueTest, GrowsOneSlotWhenFullAndKeepsOrder) {
    MessageQueue queue(8, 16384);
    std::vector<uint8_t> out(16384);
    // slots after each push with nothing popped
    const uint32_t expectedSlots[] = {8, 8, 8, 8, 8, 8, 8, 9, 10};
    // With 8 slots and one kept free, seven messages fit; the eighth push grows the ring to 9
    // slots and the ninth to 10.
    for (int i = 0; i < 9; ++i) {
        PushText(queue, "m" + std::to_string(i));
        EXPECT_EQ(queue.slotCount(), expectedSlots[i]) << "after push " << i + 1;
    }
    for (int i = 0; i < 9; ++i) EXPECT_EQ(PopText(queue, out), "m" + std::to_string(i));
    EXPECT_EQ(PopText(queue, out), "<empty>");
}

TEST(MessageQueueTest, WrapsWithoutGrowingWhilePopped) {
    MessageQueue queue(3, 64);
    std::vector<uint8_t> out(64);
    // Two pushes and then two pops per round keep at most two messages unread, which three slots
    // hold, so the ring wraps many times without growing; i % 5 varies the lengths written into
    // reused slots.
    for (int i = 0; i < 20; ++i) {
        PushText(queue, std::string(static_cast<size_t>(i % 5), 'x') + std::to_string(i));
        PushText(queue, "b" + std::to_string(i));
        EXPECT_EQ(PopText(queue, out), std::string(static_cast<size_t>(i % 5), 'x') + std::to_string(i));
        EXPECT_EQ(PopText(queue, out), "b" + std::to_string(i));
    }
    EXPECT_EQ(queue.slotCount(), 3u);
}

TEST(MessageQueueTest, EmptyPopReturnsAllBitsAndChangesNothing) {
    MessageQueue queue(8, 16384);
    std::vector<uint8_t> out(16384);
    PushText(queue, "a");
    ASSERT_EQ(PopText(queue, out), "a");
    EXPECT_EQ(queue.Pop(out.data()), 0xFFFFFFFFu);
    // An empty Pop must leave both counters and the slot count as they were.
    EXPECT_EQ(queue.pushedCount(), 1u);
    EXPECT_EQ(queue.poppedCount(), 1u);
    EXPECT_EQ(queue.slotCount(), 8u);
}

TEST(MessageQueueTest, HasUnreadWhileAMessageWaits) {
    MessageQueue queue(2, 64);
    std::vector<uint8_t> out(64);
    EXPECT_FALSE(queue.HasUnread());
    for (const char* text : {"a", "b", "c"}) PushText(queue, text);  // grows past its two slots
    for (const char* text : {"a", "b", "c"}) {
        EXPECT_TRUE(queue.HasUnread());
        ASSERT_EQ(PopText(queue, out), text);
    }
    EXPECT_FALSE(queue.HasUnread());
}

TEST(MessageQueueTest, ZeroLengthMessageIsAMessage) {
    MessageQueue queue(2, 16);
    std::vector<uint8_t> out(16);
    queue.Push(nullptr, 0);
    // Length 0 is a real message, distinct from kEmpty.
    EXPECT_EQ(queue.Pop(out.data()), 0u);
    EXPECT_EQ(queue.Pop(out.data()), MessageQueue::kEmpty);
}

TEST(MessageQueueTest, OversizeMessageIsDropped) {
    MessageQueue queue(4, 16);
    std::vector<uint8_t> out(64, 0xEE);
    PushText(queue, "fits");
    // 17 bytes is one over the limit of 16, so it is dropped; 16 bytes fits exactly, and
    // pushedCount counts only the two that were kept.
    PushText(queue, std::string(17, 'y'));
    PushText(queue, std::string(16, 'z'));
    EXPECT_EQ(queue.pushedCount(), 2u);
    EXPECT_EQ(PopText(queue, out), "fits");
    EXPECT_EQ(PopText(queue, out), std::string(16, 'z'));
    EXPECT_EQ(PopText(queue, out), "<empty>");
}

TEST(MessageQueueTest, UpperBoundDropsTheOldestUnread) {
    MessageQueue queue(8, 16);
    std::vector<uint8_t> out(16);
    const int total = MessageQueue::kMaxSlots + 100;
    for (int i = 0; i < total; ++i) PushText(queue, std::to_string(i));
    EXPECT_EQ(queue.slotCount(), MessageQueue::kMaxSlots);
    // A full ring keeps one slot free for the next push.
    const int kept = MessageQueue::kMaxSlots - 1;
    // Only the newest kMaxSlots - 1 survive, so popping starts at total - kept.
    for (int i = total - kept; i < total; ++i) ASSERT_EQ(PopText(queue, out), std::to_string(i));
    EXPECT_EQ(PopText(queue, out), "<empty>");
}

TEST(MessageQueueTest, SlotsAboveThePopLimitAreNeverCopiedOut) {
    MessageQueue queue(2, 16385);
    std::vector<uint8_t> out(16385);
    PushText(queue, "a");
    // A slot size of 16385 is one above the 16384 used elsewhere, and Pop is expected to report
    // empty rather than copy.
    EXPECT_EQ(queue.Pop(out.data()), MessageQueue::kEmpty);
}

TEST(MessageQueueTest, ConcurrentPusherAndPopperKeepOrder) {
    MessageQueue queue(8, 64);
    constexpr uint32_t kCount = 20000;
    std::thread pusher([&] {
        for (uint32_t i = 0; i < kCount; ++i) queue.Push(&i, sizeof i);
    });
    std::vector<uint8_t> out(64);
    uint32_t next = 0;
    while (next < kCount) {
        const uint32_t length = queue.Pop(out.data());
        if (length == MessageQueue::kEmpty) {
            std::this_thread::yield();
            continue;
        }
        ASSERT_EQ(length, sizeof next);
        uint32_t value = 0;
        std::memcpy(&value, out.data(), sizeof value);
        // Only the bound may drop messages; then the order still rises.
        ASSERT_GE(value, next);
        // Setting next just past the value received allows gaps from dropped messages but fails on
        // any repeat or reversal.
        next = value + 1;
    }
    pusher.join();
    EXPECT_LE(queue.slotCount(), MessageQueue::kMaxSlots);
}

}  // namespace
}  // namespace vantric
