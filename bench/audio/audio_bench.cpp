// audio_bench [seconds]: a 440 Hz tone in a private PulseAudio server's null sink, captured
// from its monitor in 10 ms blocks, two ways, alternating twice in one run:
//   service: the platform record stream, 16-bit conversion and Opus through libmediapack.so,
//            the packet fragmenter, the reassembler and a libopus decoder (the service's
//            capture loop and a peer's receive side);
//   bare:    pa_simple reading float blocks, the same conversion, libopus encode and decode.
// Per block: the time from the block being handed over by the capture side to its decoded
// PCM (median, p99), the interval between blocks (p99: how evenly capture delivers), and
// process CPU time per second of audio.
// Then end to end (see click_latency.h): a click played into a silent null sink until its
// first decoded sample at the peer, through the service's own capture loop against parec and
// the same Opus path; goal: median ratio <= 1.2, p99 added <= 5 ms.
// Last (alone with "audio_bench onset"): a host's tone through the viewer's sound player to
// a sink, its onset delay and dropouts (see viewer_onset.h).
#include <opus.h>
#include <pulse/simple.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/audio/click_latency.h"
#include "bench/audio/viewer_onset.h"
#include "bench/screen/bench_stats.h"
#include "common/media/packet_fragmenter.h"
#include "common/media/packet_reassembler.h"
#include "libs/mediapack/binding/mediapack_binding.h"
#include "platform/audio/pulse_record_stream.h"
#include "service/core/audio/block_encoder.h"
#include "service/core/audio/sample_conversion.h"
#include "tests/support/audio/private_pulse_server.h"

namespace {

using Clock = std::chrono::steady_clock;
// 48 kHz stereo in blocks of 480 frames, so each block is 10 ms and 100 blocks make one second;
// the CPU figures and block counts rely on that.
constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kFrames = 480;

// Converts any steady-clock duration to fractional milliseconds; e.g. 1500 µs gives 1.5.
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// CPU time used by all threads of this process so far. Callers take the difference around a loop
// to charge that loop's work to its audio.
double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// latency has one entry per block. interval has one fewer, since the first block has no
// predecessor. cpuPerAudioSecond is seconds of CPU per second of audio.
struct Figures {
    std::vector<double> latency;
    std::vector<double> interval;
    double cpuPerAudioSecond = 0;
};

// The decoding peer: joins packets, decodes each unit.
struct Peer {
    vantric::PacketReassembler reassembler;
    OpusDecoder* decoder = nullptr;
    // 5760 frames is the longest Opus frame at 48 kHz (120 ms), so any decoded unit fits.
    std::vector<int16_t> pcm = std::vector<int16_t>(5760 * kChannels);
    // Counts units that decoded to at least one frame; RunService compares it with the block
    // count.
    int decoded = 0;
};

// Fragmenter callback. It decodes only when the reassembler reports a whole unit. A decode failure
// is not counted, so it shows as decoded falling short of blocks. It returns 0 in every case.
int Deliver(const uint8_t* packet, uint32_t length, void* user) {
    auto* peer = static_cast<Peer*>(user);
    const uint8_t* unit = nullptr;
    size_t unitLength = 0;
    if (peer->reassembler.Push(packet, length, unit, unitLength) != vantric::PacketReassembler::kUnitReady) return 0;
    if (opus_decode(peer->decoder, unit, static_cast<int>(unitLength), peer->pcm.data(), 5760, 0) > 0) ++peer->decoded;
    return 0;
}

// Latency runs from handed to now, after encoding, fragmenting and decoding have run. A
// default-constructed last marks the first block, whose interval is skipped. For example, blocks
// handed at 0, 10.2 and 20.1 ms give intervals 10.2 and 9.9.
void Record(Figures& f, Clock::time_point& last, Clock::time_point handed) {
    const Clock::time_point done = Clock::now();
    f.latency.push_back(Ms(done - handed));
    if (last != Clock::time_point{}) f.interval.push_back(Ms(handed - last));
    last = handed;
}

// Everything runs on this thread. The fragmenter calls Deliver for the peer, and Record is called
// after Send. The loop succeeds only when every block was read and the peer decoded exactly one
// unit per block.
bool RunService(const vantric::platform::PulseServer& server, const vantric::MediapackApi& api, int blocks,
                Figures& f) {
    vantric::platform::PulseError error;
    auto stream =
        vantric::platform::PulseRecordStream::Open(server, {"@DEFAULT_MONITOR@", kRate, kChannels, kFrames}, error);
    if (!stream || !stream->Start()) return false;
    void* encoder = api.opusEncoderInit(kRate, kChannels);
    vantric::service::BlockEncoder blockEncoder(vantric::service::BlockEncoder::Kind::Opus, kChannels, &api, encoder);
    Peer peer;
    int opusError = 0;
    peer.decoder = opus_decoder_create(kRate, kChannels, &opusError);
    vantric::PacketFragmenter fragmenter(&Deliver, &peer);
    std::vector<float> block(kFrames * kChannels);
    Clock::time_point last{};
    // Taken after setup, so opening the stream and creating the codecs are not charged to the
    // audio.
    const double cpu = ProcessCpuSeconds();
    for (int i = 0; i < blocks; ++i) {
        // Any read result other than a whole block fails the run.
        if (stream->ReadBlock(block) != vantric::platform::PulseRecordStream::ReadResult::Block) return false;
        // Stamped after ReadBlock returns, so waiting for audio is left out of latency and shows
        // in the interval instead.
        const Clock::time_point handed = Clock::now();
        const std::span<const uint8_t> unit = blockEncoder.Encode(block);
        fragmenter.Send(unit.data(), unit.size());
        Record(f, last, handed);
    }
    // blocks / 100.0 is seconds of audio. For example, 500 blocks are 5 s, so 0.05 s of CPU gives
    // 0.01, printed as 10 ms.
    f.cpuPerAudioSecond = (ProcessCpuSeconds() - cpu) / (blocks / 100.0);
    api.opusEncoderRelease(encoder);
    opus_decoder_destroy(peer.decoder);
    return peer.decoded == blocks;
}

// Baseline loop: a pa_simple read of float blocks, the same FloatToPcm16 conversion, then libopus
// encode and decode directly, with no fragmenting or reassembly.
bool RunBare(const std::string& address, int blocks, Figures& f) {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, kChannels};
    // The -1 fields leave maxlength, tlength, prebuf and minreq to the server. fragsize is one
    // block, 480 × 2 × 4 = 3840 bytes, so capture arrives in 10 ms pieces.
    const pa_buffer_attr attr{static_cast<uint32_t>(-1), static_cast<uint32_t>(-1), static_cast<uint32_t>(-1),
                              static_cast<uint32_t>(-1), kFrames * kChannels * sizeof(float)};
    int error = 0;
    pa_simple* simple = pa_simple_new(address.c_str(), "bench", PA_STREAM_RECORD, "@DEFAULT_MONITOR@", "bare", &spec,
                                      nullptr, &attr, &error);
    if (!simple) return false;
    int opusError = 0;
    OpusEncoder* encoder = opus_encoder_create(kRate, kChannels, OPUS_APPLICATION_RESTRICTED_LOWDELAY, &opusError);
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(128000));
    OpusDecoder* decoder = opus_decoder_create(kRate, kChannels, &opusError);
    std::vector<float> block(kFrames * kChannels);
    std::vector<int16_t> pcm(kFrames * kChannels);
    std::vector<int16_t> decoded(5760 * kChannels);
    std::vector<uint8_t> packet(10240);
    Clock::time_point last{};
    const double cpu = ProcessCpuSeconds();
    bool ok = true;
    // The loop stops after the first failed block, but that block is still recorded.
    for (int i = 0; i < blocks && ok; ++i) {
        ok = pa_simple_read(simple, block.data(), block.size() * sizeof(float), &error) == 0;
        const Clock::time_point handed = Clock::now();
        vantric::service::FloatToPcm16(block, pcm);
        const int bytes = opus_encode(encoder, pcm.data(), kFrames, packet.data(), static_cast<int>(packet.size()));
        // A block is good only if the read succeeded, the encoder produced bytes and the decoder
        // returned at least one frame.
        ok = ok && bytes > 0 && opus_decode(decoder, packet.data(), bytes, decoded.data(), 5760, 0) > 0;
        Record(f, last, handed);
    }
    f.cpuPerAudioSecond = (ProcessCpuSeconds() - cpu) / (blocks / 100.0);
    opus_encoder_destroy(encoder);
    opus_decoder_destroy(decoder);
    pa_simple_free(simple);
    return ok;
}

// The CPU figure is converted from seconds to milliseconds per second of audio.
void Print(const char* name, const Figures& f) {
    const vantric::bench::Summary latency = vantric::bench::Summarise(f.latency);
    const vantric::bench::Summary interval = vantric::bench::Summarise(f.interval);
    std::printf("%-8s latency median %.3f ms  p99 %.3f ms | interval median %.2f ms  p99 %.2f ms | "
                "CPU %.1f ms per s of audio\n",
                name, latency.median, latency.p99, interval.median, interval.p99, f.cpuPerAudioSecond * 1000);
}

}  // namespace

// A host's tone through the viewer's player to a sink: onset delay and dropouts.
int RunViewerOnset(const vantric::MediapackApi& api) {
    // A separate server without tone or microphone serves only as the sink the viewer's player
    // plays into.
    vantric::test::PrivatePulseServer sink({.playTone = false, .microphone = false});
    if (!sink.running()) {
        std::fprintf(stderr, "no PulseAudio server for the viewer's sound\n");
        return 1;
    }
    vantric::bench::OnsetFigures onset;
    // Measures 20 bursts.
    if (!vantric::bench::MeasureViewerOnset(sink.server(), api, 20, onset)) return 1;
    const vantric::bench::Summary delay = vantric::bench::Summarise(onset.onsetMs);
    const vantric::bench::Summary silent = vantric::bench::Summarise(onset.silentBlocks);
    double silentTotal = 0;
    for (double s : onset.silentBlocks) silentTotal += s;
    std::printf("viewer sound, tone unit handed to the player -> first loud sample at the sink's monitor:\n");
    // delay.count is the number of bursts heard, shown against onset.bursts, the number sent.
    std::printf("  onset median %.1f ms  p95 %.1f ms  max %.1f ms  (%zu of %d bursts heard)\n", delay.median, delay.p95,
                *std::max_element(onset.onsetMs.begin(), onset.onsetMs.end()), delay.count, onset.bursts);
    std::printf("  silent 10 ms blocks inside the 300 ms bursts: %.0f in all, median %.0f, p95 %.0f per burst\n",
                silentTotal, silent.median, silent.p95);
    vantric::bench::PrintLoadAverage();
    return 0;
}

int main(int argc, char** argv) {
    // "onset" runs only the viewer measurement; any other first argument is read as seconds.
    if (argc > 1 && std::string(argv[1]) == "onset") {
        const auto mediapack = vantric::BindMediapack(MEDIAPACK_LIBRARY_DIR, {vantric::MediapackPart::Opus});
        return mediapack ? RunViewerOnset(mediapack->api) : 1;
    }
    // The default is 10 s. blocks is seconds × 100, split across two rounds of each loop; e.g. 10
    // s gives 1000 blocks, 500 per loop per round.
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    const int blocks = seconds * 100;
    vantric::test::PrivatePulseServer server;
    if (!server.running()) {
        std::fprintf(stderr, "no PulseAudio server\n");
        return 1;
    }
    const auto mediapack = vantric::BindMediapack(MEDIAPACK_LIBRARY_DIR, {vantric::MediapackPart::Opus});
    if (!mediapack) return 1;
    Figures service, bare;
    // Two rounds, each running the service loop and then the bare loop on the same server. Samples
    // are pooled across rounds.
    for (int round = 0; round < 2; ++round) {
        Figures s, b;
        if (!RunService(server.server(), mediapack->api, blocks / 2, s) ||
            !RunBare(server.server().address, blocks / 2, b)) {
            std::fprintf(stderr, "a loop failed\n");
            return 1;
        }
        service.latency.insert(service.latency.end(), s.latency.begin(), s.latency.end());
        service.interval.insert(service.interval.end(), s.interval.begin(), s.interval.end());
        // Halving each round's CPU figure and summing gives the mean of the two rounds.
        service.cpuPerAudioSecond += s.cpuPerAudioSecond / 2;
        bare.latency.insert(bare.latency.end(), b.latency.begin(), b.latency.end());
        bare.interval.insert(bare.interval.end(), b.interval.begin(), b.interval.end());
        bare.cpuPerAudioSecond += b.cpuPerAudioSecond / 2;
    }
    Print("service", service);
    Print("bare", bare);
    const vantric::bench::Summary ours = vantric::bench::Summarise(service.latency);
    const vantric::bench::Summary theirs = vantric::bench::Summarise(bare.latency);
    std::printf("median ratio service / bare %.2f (goal <= 1.2); p99 added %.3f ms (goal <= 5)\n",
                ours.median / theirs.median, ours.p99 - theirs.p99);

    // The click test needs a silent sink, so a new server without the tone is started.
    vantric::test::PrivatePulseServer silent({.playTone = false, .microphone = false});
    if (!silent.running()) {
        std::fprintf(stderr, "no PulseAudio server for the clicks\n");
        return 1;
    }
    vantric::bench::ClickFigures clicks;
    // 4 trials, with 20 clicks per receiver in each.
    if (!vantric::bench::MeasureClicks(silent.server(), mediapack->api, 4, 20, clicks)) return 1;
    const vantric::bench::Summary service_clicks = vantric::bench::Summarise(clicks.service);
    const vantric::bench::Summary parec_clicks = vantric::bench::Summarise(clicks.parec);
    std::printf("click -> first decoded sample, 4 alternating trials:\n");
    std::printf("  service capture loop: median %.2f ms  p99 %.2f ms  (n=%zu)\n", service_clicks.median,
                service_clicks.p99, service_clicks.count);
    std::printf("  parec + the same Opus path: median %.2f ms  p99 %.2f ms  (n=%zu)\n", parec_clicks.median,
                parec_clicks.p99, parec_clicks.count);
    std::printf("  median of the trials' ratios %.2f (goal <= 1.2); p99 added %.2f ms (goal <= 5)\n",
                vantric::bench::Summarise(clicks.medianRatios).median, service_clicks.p99 - parec_clicks.p99);
    // The program's exit status is the onset measurement's.
    return RunViewerOnset(mediapack->api);
}
