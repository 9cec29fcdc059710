// The play-out queue against a device that plays on a clock of the test's own (a sound
// card's clock cannot be driven from a test), fed with scripted arrival jitter: units of
// 10 ms that come late and then together, and now and then a stall. What it must hold: the
// queue (the delay) stays under its bound and settles back near the cushion after a stall,
// and the device plays silence only a small share of the time.
#include "common/playback/playout_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <vector>

namespace {

using vantric::PcmDevice;
using vantric::PlayoutQueue;

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr uint32_t kBytesPerMs = kRate / 1000 * kChannels * 2;
constexpr uint32_t kUnitBytes = 10 * kBytesPerMs;

// Takes one 10 ms buffer every 10 ms of its clock; a buffer it cannot fill from the queue is
// filled with silence. Counts what it played, and how much of it was silent.
class ClockedDevice : public PcmDevice {
public:
    bool Queue(const void* pcm, uint32_t bytes) override {
        const auto* samples = static_cast<const int16_t*>(pcm);
        bool silent = true;
        for (uint32_t i = 0; i < bytes / 2; ++i) silent = silent && samples[i] == 0;
        segments_.push_back({bytes, silent});
        queued_ += bytes;
        return true;
    }
    uint32_t QueuedBytes() const override { return queued_; }

    void TakeBuffer() {
        uint32_t want = kUnitBytes;
        while (want > 0 && !segments_.empty()) {
            Segment& s = segments_.front();
            const uint32_t n = std::min(want, s.bytes);
            played_ += n;
            if (s.silent) silent_ += n;
            s.bytes -= n;
            queued_ -= n;
            want -= n;
            if (s.bytes == 0) segments_.pop_front();
        }
        played_ += want;
        silent_ += want;
    }
    uint64_t played() const { return played_; }
    uint64_t silent() const { return silent_; }

private:
    struct Segment {
        uint32_t bytes;
        bool silent;
    };
    std::deque<Segment> segments_;
    uint32_t queued_ = 0;
    uint64_t played_ = 0;
    uint64_t silent_ = 0;
};

struct Figures {
    uint32_t largestQueue = 0;  // bytes, after each arrival
    double silentShare = 0;     // of what the device played after the first unit
    uint32_t settledQueue = 0;  // the largest queue in the last two seconds
};

// Units of a tone, 10 ms each, the i-th due at 10 i ms and arriving `late(i)` ms after that
// (never before the one ahead of it); the device plays from the first arrival on.
template <typename Late>
Figures Simulate(int units, Late late) {
    ClockedDevice device;
    PlayoutQueue queue(device, kRate, kChannels);
    const std::vector<int16_t> tone(kUnitBytes / 2, 1000);
    std::vector<int> arrival(units);
    for (int i = 0; i < units; ++i) arrival[i] = std::max(i > 0 ? arrival[i - 1] : 0, 10 * i + late(i));
    Figures figures;
    const int end = arrival.back() + 10;
    int next = 0;
    const int start = arrival[0];
    for (int t = start; t <= end; ++t) {
        if ((t - start) % 10 == 0 && t > start) device.TakeBuffer();
        for (; next < units && arrival[next] <= t; ++next) {
            EXPECT_TRUE(queue.Push(tone.data(), kUnitBytes));
            figures.largestQueue = std::max(figures.largestQueue, device.QueuedBytes());
            if (t >= end - 2000) figures.settledQueue = std::max(figures.settledQueue, device.QueuedBytes());
        }
    }
    figures.silentShare = static_cast<double>(device.silent()) / static_cast<double>(device.played());
    return figures;
}

// A fixed pseudo-random lateness of 0-29 ms for each unit.
int Jitter(int i) { return static_cast<int>((static_cast<uint32_t>(i) * 2654435761u >> 16) % 30); }

TEST(PlayoutQueueTest, ScriptedJitterKeepsTheDelayBoundedAndTheSoundWhole) {
    const struct {
        const char* name;
        int (*late)(int);
    } cases[] = {
        {"steady", [](int) { return 0; }},
        {"jitter up to 30 ms", Jitter},
        {"in pairs every 20 ms", [](int i) { return i % 2 == 0 ? 10 : 0; }},
        // Every ten seconds (the last 5 s before the end) the sender stalls for 150 ms, then
        // what it held comes at once.
        {"jitter and stalls",
         [](int i) { return Jitter(i) + (i % 1000 >= 485 && i % 1000 < 500 ? 150 - 10 * (i % 1000 - 485) : 0); }},
    };
    ClockedDevice unused;
    const PlayoutQueue bounds(unused, kRate, kChannels);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Figures f = Simulate(3000, c.late);  // 30 s
        EXPECT_LE(f.largestQueue, bounds.ceilingBytes() + kUnitBytes)
            << "largest delay " << f.largestQueue / kBytesPerMs << " ms";
        EXPECT_LT(f.silentShare, 0.02) << "silent share";
        EXPECT_LE(f.settledQueue, bounds.cushionBytes() + 40 * kBytesPerMs)
            << "delay at the end " << f.settledQueue / kBytesPerMs << " ms";
    }
}

// A sender that runs fast (its clock ahead of the device's) makes the queue grow: it is held
// near the cushion all along, not left to grow to the ceiling.
TEST(PlayoutQueueTest, ASenderThatRunsFastIsHeldNearTheCushion) {
    // 1 % fast: each unit 0.1 ms earlier than the one before.
    const Figures f = Simulate(3000, [](int i) { return -(i / 10); });
    ClockedDevice unused;
    const PlayoutQueue bounds(unused, kRate, kChannels);
    EXPECT_LE(f.largestQueue, bounds.cushionBytes() + 40 * kBytesPerMs)
        << "largest delay " << f.largestQueue / kBytesPerMs << " ms";
    EXPECT_LT(f.silentShare, 0.02);
}

}  // namespace
