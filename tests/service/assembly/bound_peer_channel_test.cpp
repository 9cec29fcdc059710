// The wait for room on a peer's channel through the bound library: its own wait where it has
// one, else the buffered amount asked again and again, and no wait where it has neither.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "service/core/peers/bound_peer_channel.h"
#include "tests/support/wait_until.h"

namespace vantric::service {
namespace {

using std::chrono::milliseconds;

std::atomic<uint64_t> g_buffered{0};
std::atomic<int> g_waits{0};
std::atomic<int> g_asked{0};

uint64_t Buffered(uint64_t) {
    ++g_asked;
    return g_buffered.load();
}
int WaitOnce(uint64_t, uint64_t threshold, uint32_t) {
    ++g_waits;
    return g_buffered.load() <= threshold ? 1 : 0;
}

TEST(BoundPeerChannelTest, WaitsForRoomWithWhatTheLibraryOffers) {
    constexpr uint64_t kPeer = 9;
    constexpr uint64_t kThreshold = 1000;

    // Only the amount: it is asked until it falls to the threshold, or the time is up.
    ChannelApi amountOnly;
    amountOnly.getBufferedAmount = &Buffered;
    BoundPeerChannel polled(amountOnly, "test");
    g_buffered = 5000;
    EXPECT_FALSE(polled.WaitBufferedAtMost(kPeer, kThreshold, milliseconds(30)));
    // The amount falls once the wait has asked for it again.
    g_asked = 0;
    std::thread drain([] {
        EXPECT_TRUE(vantric::test::WaitUntil([] { return g_asked.load() >= 2; }));
        g_buffered = kThreshold;
    });
    EXPECT_TRUE(polled.WaitBufferedAtMost(kPeer, kThreshold, std::chrono::seconds(30)));
    drain.join();

    // The library's own wait is the one used.
    ChannelApi withWait;
    withWait.getBufferedAmount = &Buffered;
    withWait.waitBufferedAmount = &WaitOnce;
    BoundPeerChannel waited(withWait, "test");
    g_buffered = 5000;
    g_waits = 0;
    EXPECT_FALSE(waited.WaitBufferedAtMost(kPeer, kThreshold, milliseconds(30)));
    EXPECT_EQ(g_waits.load(), 1);

    // Neither: nothing to wait for.
    ChannelApi neither;
    BoundPeerChannel unpaced(neither, "test");
    EXPECT_TRUE(unpaced.WaitBufferedAtMost(kPeer, kThreshold, milliseconds(30)));
}

}  // namespace
}  // namespace vantric::service
