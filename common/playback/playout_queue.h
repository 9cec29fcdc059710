// Keeps the sound queued ahead of an output device short and steady, so that a stream
// arriving with jitter plays close to real time without dropouts:
// - a cushion: when a unit finds the queue run dry (the start, or a dropout), silence of the
//   cushion's length goes first, so that the next late arrivals find sound still queued;
// - a ceiling: a unit that finds the queue at the ceiling is skipped;
// - shedding: sound that stayed queued above the cushion for a whole second was delay that
//   no jitter needed; that much of the next units is skipped, bringing the queue back down.
// The queue is therefore at most the ceiling plus one unit, and settles near the cushion.
//
// Threads: the thread that feeds the stream; the device drains on its own thread.
#pragma once

#include <cstdint>
#include <vector>

namespace vantric {

// What the queue needs of an output device fed with 16-bit PCM.
class PcmDevice {
public:
    virtual ~PcmDevice() = default;
    // False when the device refused the sound.
    virtual bool Queue(const void* pcm, uint32_t bytes) = 0;
    // Sound queued and not yet taken by the device.
    virtual uint32_t QueuedBytes() const = 0;
};

class PlayoutQueue {
public:
    static constexpr int kCushionMs = 40;
    static constexpr int kCeilingMs = 120;
    static constexpr int kShedWindowMs = 1000;

    // For 16-bit samples of `channels` channels at `rate` Hz.
    PlayoutQueue(PcmDevice& device, int rate, int channels);

    // Queues one decoded unit (whole frames); false when the device refused it.
    bool Push(const void* pcm, uint32_t bytes);

    uint32_t cushionBytes() const { return cushion_; }
    uint32_t ceilingBytes() const { return ceiling_; }
    // Units skipped at the ceiling or shed, and the cushions queued, so far.
    uint64_t skippedUnits() const { return skipped_; }
    uint64_t cushions() const { return cushions_; }

private:
    uint32_t BytesOf(int ms) const;

    PcmDevice& device_;
    uint32_t frameBytes_ = 0;
    uint32_t bytesPerSecond_ = 0;
    uint32_t cushion_ = 0;
    uint32_t ceiling_ = 0;
    std::vector<uint8_t> silence_;
    // Shedding: the lowest queue seen since the window began, the sound pushed in it, and
    // what is left to skip.
    uint32_t lowest_ = UINT32_MAX;
    uint64_t windowBytes_ = 0;
    uint64_t shed_ = 0;
    uint64_t skipped_ = 0;
    uint64_t cushions_ = 0;
};

}  // namespace vantric
