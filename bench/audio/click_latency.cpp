/*
 * Measures how long a click played into a PulseAudio sink takes to show up as a loud decoded
 * sample at a peer, through two receivers of the same monitor. PlayClicks arms a shared ClickTimer
 * just before each click block is written, and the first loud sample decoded by a DecodingPeer
 * disarms it. Take collects the latencies between receivers. ThroughTheService drives the
 * service's AudioCapture loopback, and PeerLink strips and forwards its Opus messages.
 * ThroughParec runs a parec child and encodes the pipe's blocks on a reader thread. MeasureClicks
 * alternates which receiver runs first and pools the results.
 */
#include "bench/audio/click_latency.h"

#include <opus.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "bench/screen/bench_stats.h"
#include "common/media/packet_fragmenter.h"
#include "common/media/packet_reassembler.h"
#include "common/peer/peer_protocol.h"
#include "service/core/audio/audio_capture.h"
#include "service/core/audio/block_encoder.h"

extern char** environ;

namespace vantric::bench {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kFrames = 480;  // 10 ms blocks
constexpr int kLoud = 3000;   // a decoded sample above this belongs to the click
// Each click follows 25 silent 10 ms blocks, so clicks are 26 blocks, or 260 ms, apart.
constexpr int kQuietBlocks = 25;
// Peer id given to StartLoopbackStream; PeerLink ignores the id it receives, so any value works
// here.
constexpr uint64_t kPeer = 0x42;

// Times, on the peer's side, the first loud decoded sample after a click was played.
class ClickTimer {
public:
    // Replaces any pending arm, so a click whose sound never arrived is dropped without a latency.
    void Arm(Clock::time_point played) {
        std::lock_guard lock(lock_);
        played_ = played;
    }
    // The time is taken before locking, so waiting for the mutex is not counted. At most one
    // latency is recorded per arm: the first sample above kLoud, in either channel, resets
    // played_, and later loud samples are ignored until the next Arm. The latency is the time the
    // whole unit was decoded, not the sample's position inside it.
    void Decoded(const int16_t* pcm, int samples) {
        const Clock::time_point now = Clock::now();
        std::lock_guard lock(lock_);
        if (!played_) return;
        for (int i = 0; i < samples; ++i) {
            if (std::abs(pcm[i]) > kLoud) {
                latencies_.push_back(std::chrono::duration<double, std::milli>(now - *played_).count());
                played_.reset();
                return;
            }
        }
    }
    // Disarms and hands over the collected latencies, so a click still pending when a receiver
    // stops is discarded and not carried to the next receiver.
    std::vector<double> Take() {
        std::lock_guard lock(lock_);
        played_.reset();
        return std::move(latencies_);
    }

private:
    std::mutex lock_;
    std::optional<Clock::time_point> played_;
    std::vector<double> latencies_;
};

// The peer's receive side: packets joined into units, each unit decoded with libopus.
class DecodingPeer {
public:
    explicit DecodingPeer(ClickTimer& timer) : timer_(timer) {
        int error = 0;
        decoder_ = opus_decoder_create(kRate, kChannels, &error);
    }
    ~DecodingPeer() { opus_decoder_destroy(decoder_); }
    // A unit is decoded only once the reassembler reports it complete. frames × kChannels is the
    // interleaved sample count given to the timer, e.g. 480 frames give 960 samples.
    void Packet(const uint8_t* packet, uint32_t length) {
        const uint8_t* unit = nullptr;
        size_t unitLength = 0;
        if (reassembler_.Push(packet, length, unit, unitLength) != PacketReassembler::kUnitReady) return;
        const int frames = opus_decode(decoder_, unit, static_cast<int>(unitLength), pcm_.data(), 5760, 0);
        if (frames > 0) timer_.Decoded(pcm_.data(), frames * kChannels);
    }

private:
    ClickTimer& timer_;
    OpusDecoder* decoder_ = nullptr;
    PacketReassembler reassembler_;
    std::vector<int16_t> pcm_ = std::vector<int16_t>(5760 * kChannels);
};

// What the service sends to a peer, straight to the decoding peer.
class PeerLink : public service::PeerChannel {
public:
    explicit PeerLink(DecodingPeer& peer) : peer_(peer) {}
    // Only AudioOpus messages longer than their one-byte type are passed on, with that byte
    // stripped. The peer id and every other message kind are ignored, and 0 is returned for each
    // message.
    int Send(uint64_t, std::span<const uint8_t> message) override {
        if (message.size() > 1 && message[0] == static_cast<uint8_t>(HostToPeerMsg::AudioOpus))
            peer_.Packet(message.data() + 1, static_cast<uint32_t>(message.size() - 1));
        return 0;
    }

private:
    DecodingPeer& peer_;
};

// Plays silence into the default sink, paced by the server, with a click every
// kQuietBlocks blocks; arms the timer as each click is handed over.
bool PlayClicks(const platform::PulseServer& server, ClickTimer& timer, int clicks) {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, kChannels};
    const uint32_t block = kFrames * kChannels * sizeof(float);
    // tlength is two blocks (7680 bytes) and minreq is one block, so little audio can be queued
    // and pa_simple_write blocks, pacing the loop at the rate the server consumes audio.
    const pa_buffer_attr attr{static_cast<uint32_t>(-1), 2 * block, static_cast<uint32_t>(-1), block,
                              static_cast<uint32_t>(-1)};
    int error = 0;
    pa_simple* player = pa_simple_new(server.address.c_str(), "bench", PA_STREAM_PLAYBACK, nullptr, "clicks", &spec,
                                      nullptr, &attr, &error);
    if (!player) {
        std::fprintf(stderr, "the clicks cannot be played: %s\n", pa_strerror(error));
        return false;
    }
    const std::vector<float> silence(kFrames * kChannels, 0.0f);
    std::vector<float> click(kFrames * kChannels, 0.0f);
    for (int i = 0; i < 96; ++i) {  // 2 ms of a 1 kHz tone at half scale
        const auto sample = static_cast<float>(0.5 * std::sin(2 * M_PI * 1000.0 * i / kRate));
        // Interleaved stereo: frame i occupies indices 2i and 2i+1, and both channels get the same
        // value. The remaining 384 frames of the block stay silent.
        click[2 * i] = click[2 * i + 1] = sample;
    }
    bool ok = true;
    for (int c = 0; c < clicks && ok; ++c) {
        for (int q = 0; q < kQuietBlocks && ok; ++q) ok = pa_simple_write(player, silence.data(), block, &error) == 0;
        // Armed before the click is written, because the write can block; arming afterwards would
        // start the clock late.
        timer.Arm(Clock::now());
        ok = ok && pa_simple_write(player, click.data(), block, &error) == 0;
    }
    // Trailing silence lets the last click travel through capture and decoding before the caller
    // stops the receiver.
    for (int q = 0; q < kQuietBlocks && ok; ++q) ok = pa_simple_write(player, silence.data(), block, &error) == 0;
    if (!ok) std::fprintf(stderr, "playing the clicks failed: %s\n", pa_strerror(error));
    pa_simple_free(player);
    return ok;
}

// The lambda captures a copy of server, so the context does not refer to the caller's object. The
// peer and link are locals, so the capture is stopped before they go out of scope.
bool ThroughTheService(const platform::PulseServer& server, int clicks, ClickTimer& timer) {
    DecodingPeer peer(timer);
    PeerLink link(peer);
    service::AudioCapture capture(service::AudioContext{[server] { return server; }, &link, MEDIAPACK_LIBRARY_DIR});
    {
        // Opening and starting happen under the capture's lock, which is released before the
        // clicks play, so it is not held for the whole playback.
        std::lock_guard lock(service::AudioCapture::Lock());
        service::AudioFormatHeader header;
        if (capture.OpenLoopback(header) != service::AudioCapture::kLoopbackOpened ||
            capture.StartLoopbackStream(kPeer, false, true) != service::AudioCapture::kStarted) {
            std::fprintf(stderr, "the service's loopback capture did not start\n");
            return false;
        }
    }
    const bool played = PlayClicks(server, timer, clicks);
    // Stopping also takes the capture's lock. It happens after all clicks and the trailing silence
    // have been written.
    std::lock_guard lock(service::AudioCapture::Lock());
    capture.StopLoopbackStream(true);
    return played;
}

// parec writing the monitor's raw float blocks to a pipe; this process encodes them as the
// service does and hands them to the same decoding peer.
bool ThroughParec(const platform::PulseServer& server, const MediapackApi& api, int clicks, ClickTimer& timer) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // parec's stdout becomes the pipe's write end, and the child does not keep the read end. The
    // parent closes its own write end right after spawning, so the reader sees end of file once
    // parec exits.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const std::string serverArg = "--server=" + server.address;
    // Same format as the benchmark's blocks: 48 kHz stereo float32 with 10 ms latency, written raw
    // to stdout.
    const char* argv[] = {"parec",        serverArg.c_str(), "--device=@DEFAULT_MONITOR@", "--format=float32le",
                          "--rate=48000", "--channels=2",    "--latency-msec=10",          "--raw",
                          nullptr};
    pid_t pid = -1;
    // posix_spawnp searches PATH and returns an error number instead of setting errno, which is
    // why strerror takes spawned.
    const int spawned = posix_spawnp(&pid, "parec", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        std::fprintf(stderr, "parec cannot be started: %s\n", std::strerror(spawned));
        close(fds[0]);
        return false;
    }
    DecodingPeer peer(timer);
    // Created outside the thread and released only after the reader is joined, because the
    // reader's BlockEncoder uses it.
    void* encoder = api.opusEncoderInit(kRate, kChannels);
    std::atomic<bool> reading{true};
    std::thread reader([&] {
        service::BlockEncoder blockEncoder(service::BlockEncoder::Kind::Opus, kChannels, &api, encoder);
        PacketFragmenter fragmenter(
            [](const uint8_t* packet, uint32_t length, void* user) {
                static_cast<DecodingPeer*>(user)->Packet(packet, length);
                return 0;
            },
            &peer);
        std::vector<float> block(kFrames * kChannels);
        auto* bytes = reinterpret_cast<uint8_t*>(block.data());
        const size_t blockBytes = block.size() * sizeof(float);
        // reading is checked only between blocks. A read that is blocked on the pipe is ended by
        // killing parec, not by this flag.
        while (reading.load()) {
            size_t got = 0;
            // Loops until a full 3840-byte block has arrived, since a pipe read can return less.
            // End of file or an error (n <= 0) ends the thread.
            while (got < blockBytes) {
                const ssize_t n = read(fds[0], bytes + got, blockBytes - got);
                if (n <= 0) return;
                got += static_cast<size_t>(n);
            }
            const std::span<const uint8_t> unit = blockEncoder.Encode(block);
            fragmenter.Send(unit.data(), unit.size());
        }
    });
    const bool played = PlayClicks(server, timer, clicks);
    // The flag is cleared, then parec is terminated and reaped so the pipe closes and any blocking
    // read returns; only then is the reader joined. Joining first could wait on the pipe
    // indefinitely.
    reading.store(false);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    reader.join();
    close(fds[0]);
    api.opusEncoderRelease(encoder);
    return played;
}

}  // namespace

// One timer serves every trial and receiver, and Take empties it after each receiver. Results are
// appended to figures, never replaced.
bool MeasureClicks(const platform::PulseServer& server, const MediapackApi& api, int trials, int clicksPerTrial,
                   ClickFigures& figures) {
    ClickTimer timer;
    for (int trial = 0; trial < trials; ++trial) {
        std::vector<double> service, parec;
        // Each receiver goes first in every other trial.
        for (int side = 0; side < 2; ++side) {
            // Even trials run the service first and odd trials run parec first; e.g. trial 1, side
            // 0 gives serviceTurn false.
            const bool serviceTurn = (side == 0) == (trial % 2 == 0);
            const bool ok = serviceTurn ? ThroughTheService(server, clicksPerTrial, timer)
                                        : ThroughParec(server, api, clicksPerTrial, timer);
            // A failed receiver ends the whole measurement. Otherwise the latencies just taken
            // from the timer belong to whichever receiver ran.
            if (!ok) return false;
            (serviceTurn ? service : parec) = timer.Take();
        }
        // A trial in which either receiver timed no click fails, so each ratio is formed from two
        // nonempty sets.
        if (service.empty() || parec.empty()) {
            std::fprintf(stderr, "no click reached a peer in trial %d\n", trial + 1);
            return false;
        }
        // The per-trial ratio of medians is kept separately from the pooled latencies, which mix
        // all trials.
        figures.medianRatios.push_back(Summarise(service).median / Summarise(parec).median);
        figures.service.insert(figures.service.end(), service.begin(), service.end());
        figures.parec.insert(figures.parec.end(), parec.begin(), parec.end());
    }
    return true;
}

}  // namespace vantric::bench
