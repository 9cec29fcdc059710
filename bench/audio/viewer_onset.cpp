/*
 * Sends timed Opus units through the viewer's AudioStreamPlayer into a private PulseAudio server,
 * and reads the sink's monitor to time when each tone burst is heard. Monitor records every 10 ms
 * block on its own thread, with its peak and the estimated time of its first loud sample. Packets
 * fragments each encoded unit and plays the packets. MeasureViewerOnset points SDL at that server,
 * starts the monitor before sending, paces units by the clock, then matches each burst's send time
 * to the next loud block. It counts the silent blocks inside each burst.
 */
#include "bench/audio/viewer_onset.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "common/media/packet_fragmenter.h"
#include "common/playback/audio_stream_player.h"

namespace vantric::bench {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kFrames = 480;          // 10 ms units and monitor blocks
constexpr int kUnitsPerBurst = 30;    // 300 ms of tone
constexpr int kUnitsPerPeriod = 100;  // one burst a second
// The tone is sent at amplitude 8000, so a decoded tone sample clears this threshold with margin.
constexpr int kLoud = 2000;

// What the monitor heard, block by block, with the time each block was read.
class Monitor {
public:
    explicit Monitor(const platform::PulseServer& server) {
        const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, kChannels};
        const uint32_t block = kFrames * kChannels * 2;
        // fragsize is one block of 480 frames × 2 channels × 2 bytes = 1920 bytes, so reads come
        // in 10 ms pieces.
        const pa_buffer_attr attr{static_cast<uint32_t>(-1), static_cast<uint32_t>(-1), static_cast<uint32_t>(-1),
                                  static_cast<uint32_t>(-1), block};
        int error = 0;
        stream_ = pa_simple_new(server.address.c_str(), "bench", PA_STREAM_RECORD, "@DEFAULT_MONITOR@", "monitor",
                                &spec, nullptr, &attr, &error);
        if (!stream_) std::fprintf(stderr, "the monitor cannot be read: %s\n", pa_strerror(error));
    }
    ~Monitor() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (stream_) pa_simple_free(stream_);
    }
    bool ok() const { return stream_ != nullptr; }
    void Start() {
        thread_ = std::thread([this] {
            std::vector<int16_t> block(kFrames * kChannels);
            int error = 0;
            // stop_ is checked only between reads; the destructor sets it and joins, so a read in
            // progress finishes first.
            while (!stop_ && pa_simple_read(stream_, block.data(), block.size() * 2, &error) == 0) {
                const Clock::time_point now = Clock::now();
                int peak = 0;
                int first = -1;
                for (int i = 0; i < kFrames; ++i) {
                    // Only the left channel is examined; both channels carry the same tone.
                    const int v = std::abs(block[static_cast<size_t>(i) * kChannels]);
                    peak = std::max(peak, v);
                    if (first < 0 && v > kLoud) first = i;
                }
                std::lock_guard guard(lock_);
                // The first loud sample's own time: the block ends at `now`.
                blocks_.push_back(
                    {now - std::chrono::microseconds((kFrames - first) * 1000000LL / kRate), peak, first >= 0});
            }
        });
    }
    struct Block {
        Clock::time_point firstLoud;  // meaningful when loud
        int peak;
        bool loud;
    };
    // Returns a copy taken under the lock, so the caller can scan it while the thread keeps
    // appending.
    std::vector<Block> Blocks() {
        std::lock_guard guard(lock_);
        return blocks_;
    }

private:
    pa_simple* stream_ = nullptr;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex lock_;
    std::vector<Block> blocks_;
};

class Packets {
public:
    explicit Packets(AudioStreamPlayer& player) : player_(player) {}
    void Send(const uint8_t* unit, size_t length) { fragmenter_.Send(unit, static_cast<uint32_t>(length)); }

private:
    // Static callback for the fragmenter; user is the Packets object that registered it.
    static int Deliver(const uint8_t* packet, uint32_t length, void* user) {
        static_cast<Packets*>(user)->player_.Play(packet, length);
        return 0;
    }
    AudioStreamPlayer& player_;
    // Declared after player_, so it is built once the reference is bound. It passes this as user.
    PacketFragmenter fragmenter_{&Deliver, this};
};

}  // namespace

bool MeasureViewerOnset(const platform::PulseServer& server, const MediapackApi& api, int bursts,
                        OnsetFigures& figures) {
    // Set before the player is created so its SDL output reaches this private server. The values
    // stay set for the rest of the process.
    setenv("PULSE_SERVER", server.address.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    Monitor monitor(server);
    if (!monitor.ok()) return false;
    void* encoder = api.opusEncoderInit(kRate, kChannels);
    if (!encoder) return false;
    std::vector<Clock::time_point> burstSent;
    {
        // The player lives only in this block, so it is destroyed after the 600 ms tail and before
        // the monitor's blocks are collected.
        AudioStreamPlayer player(3, kRate, kChannels, 0, kFrames);
        Packets packets(player);
        monitor.Start();
        std::vector<int16_t> pcm(kFrames * kChannels);
        std::vector<uint8_t> out(MEDIAPACK_OPUS_PACKET_CAPACITY);
        // Half a period of silence comes first, plus a trailing half period. For example, 20
        // bursts give 2050 units, with tone at units 100–129, 200–229 … 2000–2029.
        const int units = bursts * kUnitsPerPeriod + kUnitsPerPeriod / 2;
        const Clock::time_point start = Clock::now();
        for (int u = 0; u < units; ++u) {
            // Each unit is scheduled at an absolute time, start + 10u ms, so a late wake-up does
            // not push back the units after it.
            std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * u));
            const int inPeriod = u % kUnitsPerPeriod;
            const bool tone = u >= kUnitsPerPeriod / 2 && inPeriod < kUnitsPerBurst;
            for (int f = 0; f < kFrames; ++f) {
                const auto v =
                    tone ? static_cast<int16_t>(8000 * std::sin(2 * M_PI * 1000.0 * (u * kFrames + f) / kRate)) : 0;
                pcm[static_cast<size_t>(f) * 2] = pcm[static_cast<size_t>(f) * 2 + 1] = v;
            }
            const int bytes = api.opusEncode(encoder, pcm.data(), kFrames, out.data(), static_cast<int>(out.size()));
            // A burst start is stamped once per burst, on its first tone unit, after encoding and
            // just before sending.
            if (tone && inPeriod == 0) burstSent.push_back(Clock::now());
            if (bytes > 0) packets.Send(out.data(), static_cast<size_t>(bytes));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
    }
    api.opusEncoderRelease(encoder);
    const std::vector<Monitor::Block> blocks = monitor.Blocks();
    figures.bursts = static_cast<int>(burstSent.size());
    size_t b = 0;
    for (size_t i = 0; i < burstSent.size(); ++i) {
        // The first loud block after the burst was sent and before the next one.
        const Clock::time_point limit = i + 1 < burstSent.size() ? burstSent[i + 1] : Clock::time_point::max();
        while (b < blocks.size() && !(blocks[b].loud && blocks[b].firstLoud >= burstSent[i])) ++b;
        // A burst not heard in its window gets no onset and no silent count, and b stays put for
        // the next burst's search.
        if (b >= blocks.size() || blocks[b].firstLoud >= limit) continue;
        figures.onsetMs.push_back(
            std::chrono::duration<double, std::milli>(blocks[b].firstLoud - burstSent[i]).count());
        // Blocks wholly inside the burst (its first and last are partly tone) that are silent.
        int silent = 0;
        // Blocks b+1 to b+28 are the inner blocks of a 30-block burst when b is its first loud
        // block. A peak below kLoud counts as silent.
        for (size_t k = b + 1; k < b + kUnitsPerBurst - 1 && k < blocks.size(); ++k) silent += blocks[k].peak < kLoud;
        figures.silentBlocks.push_back(silent);
        // Skips past this burst's blocks before the next search.
        b += kUnitsPerBurst;
    }
    return true;
}

}  // namespace vantric::bench
