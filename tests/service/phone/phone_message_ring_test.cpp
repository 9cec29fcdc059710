// The ring between the phone link's readers and its dispatcher: a full ring holds its writers
// back, closing releases them, and a slot keeps at most the message limit.
#include "service/core/phone/phone_message_ring.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/support/thread_state.h"
#include "tests/support/wait_until.h"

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
    while (next < kMessages && std::chrono::steady_clock::now() < deadline) {
        EXPECT_LE(ring.Pending(), PhoneMessageRing::kSlotCount - 1);
        PhoneRingEntry e;
        if (!ring.Pop(e)) {
            std::this_thread::yield();
            continue;
        }
        uint32_t got = 0;
        std::memcpy(&got, e.slot.message, sizeof got);
        EXPECT_EQ(got, next);
        if (got != next) break;
        ++next;
        if (next % 100 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A reader that stopped early releases the writer, which would wait for room forever.
    ring.Close();
    writer.join();
    EXPECT_EQ(next, kMessages);
}

TEST(PhoneRingTest, ClosingReleasesAWaitingWriter) {
    PhoneMessageRing ring;
    for (uint8_t i = 1; i <= 7; ++i) ASSERT_EQ(ring.Push(TransportKind::Udp, nullptr, &i, 1, nullptr), i == 1);
    std::atomic<bool> pushed{false};
    std::atomic<pid_t> writerThread{0};
    std::thread writer([&] {
        writerThread = gettid();
        const uint8_t m = 8;
        ring.Push(TransportKind::Udp, nullptr, &m, 1, nullptr);
        pushed.store(true);
    });
    ASSERT_TRUE(WaitUntil([&] { return writerThread.load() != 0; }));
    // The writer sleeps in the kernel, waiting for room.
    EXPECT_TRUE(WaitUntilInSyscall(ProcFolderOfThread(writerThread), SYS_futex));
    EXPECT_FALSE(pushed.load());
    ring.Close();
    writer.join();
    EXPECT_EQ(ring.Pending(), 7u);
    ring.Open();
    PhoneRingEntry e;
    ASSERT_TRUE(ring.Pop(e));
    EXPECT_EQ(e.slot.message[0], 1);
}

TEST(PhoneRingTest, SlotIsZeroFilledAndKeepsAtMostTheLimit) {
    PhoneMessageRing ring;
    std::vector<uint8_t> big(1500, 0xAB);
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

}  // namespace
}  // namespace vantric::test
