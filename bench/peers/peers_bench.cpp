// The remote-desktop path at 1920x1080 on loopback: the real QuorelService and QuorelCapture
// on a private Xvfb, a viewer on the data-channel library in this process (LAN signalling,
// sign-in, stream start), decoding on a thread of its own with the viewer's decoder. Figures,
// at 30 and at 60 fps requested: time from painting a square on the display to the viewer's
// first decoded frame showing it (median, p95; goal p95 <= 25 ms, and the data channel adds
// p95 <= 5 ms) and decoded frames per second, against the screen stream's local figures (the
// helper's stream read in-process, no data channel) as the baseline, the two alternating over
// three trials; then, at 30 fps, the picture's sharpness a second after a change, the
// delivered share of the requested bitrate, and a viewer behind a 5 Mbit/s link (run in a
// private network namespace as root: unshare -n, so the bench may shape its own loopback).
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "bench/peers/slow_loopback.h"
#include "bench/peers/stream_quality.h"
#include "bench/peers/viewer_decode_thread.h"
#include "bench/screen/bench_stats.h"
#include "bench/screen/helper_stream.h"
#include "bench/screen/test_screen.h"
#include "capture/screen/output_size.h"
#include "common/peer/host_replies.h"
#include "common/peer/stream_config.h"
#include "tests/support/private_runtime_dir.h"
#include "tests/support/running_service.h"
#include "tests/support/viewer/lan_viewer.h"
#include "tests/support/x11/x_test_client.h"
#include "tests/support/x11/xvfb_display.h"

namespace vantric::bench {
namespace {

using namespace std::chrono_literals;
using Clock = test::ViewerClock;

// Draws at drawRate per second for `seconds`; decoded frames per second meanwhile.
double DecodedRate(ViewerDecodeThread& decoder, int seconds, int drawRate, const std::function<void(int)>& draw) {
    const size_t before = decoder.decodedFrames();
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    for (int i = 0; Clock::now() < end; ++i) {
        draw(i);
        std::this_thread::sleep_until(start + std::chrono::microseconds(1000000LL * (i + 1) / drawRate));
    }
    return static_cast<double>(decoder.decodedFrames() - before) /
           std::chrono::duration<double>(Clock::now() - start).count();
}

// The service and helper with one signed-in viewer whose stream runs at frameRate.
class RemoteViewing {
public:
    RemoteViewing(TestScreen& screen, int frameRate) : service_(test::LoopbackHostSetup(ConnectivityMode::AllowAny)) {
        screen.ShowFrame(0);
        if (!service_.WaitUntilReady(20s)) throw std::runtime_error("the service did not come up");
        viewer_.emplace(service_.phonePort());
        if (!viewer_->SignIn(u"bench viewer")) throw std::runtime_error("the viewer did not sign in");
        StreamConfig config;
        config.frameRate = frameRate;
        viewer_->Send(BuildStreamConfig(config));
        Expect(BuildScreenStarted(0, 0), "the stream did not start");
        decoder_.emplace(*viewer_);
        const auto firstDeadline = Clock::now() + 10s;
        while (decoder_->decodedFrames() == 0 && Clock::now() < firstDeadline) std::this_thread::sleep_for(10ms);
        if (decoder_->decodedFrames() == 0) throw std::runtime_error("no frame reached the viewer");
    }

    ViewerDecodeThread& decoder() { return *decoder_; }
    pid_t servicePid() const { return service_.pid(); }

private:
    void Expect(const test::Bytes& expected, const char* what) {
        if (!viewer_->WaitMessage(expected, 10s)) throw std::runtime_error(what);
    }

    test::RunningService service_;
    std::optional<test::LanViewer> viewer_;
    std::optional<ViewerDecodeThread> decoder_;
};

StreamFigures MeasureRemoteStream(TestScreen& screen, ViewerDecodeThread& decoder, int frameRate, int seconds,
                                  int latencySamples) {
    StreamFigures figures;
    // Drawing twice as often as the stream's frame rate: more changes than it can carry.
    figures.changingFps = DecodedRate(decoder, seconds, 2 * frameRate, [&](int i) { screen.ShowFrame(i + 1); });
    std::this_thread::sleep_for(500ms);
    figures.unchangedFps = DecodedRate(decoder, seconds, 2 * frameRate, [](int) {});

    static const uint32_t kColours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF};
    ProbeLatencies latencies;
    for (int i = 0; i < latencySamples; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(60 + (i * 37) % 50));
        decoder.StartProbe(900 + 32, 500 + 32, kColours[i % 6]);
        screen.FillSquare(900, 500, 64, kColours[i % 6]);
        if (auto latency = decoder.AwaitProbe(2s)) latencies.Add(*latency, decoder.ProbeSawKeyFrame());
    }
    if (static_cast<int>(latencies.all.size()) < latencySamples)
        std::fprintf(stderr, "%d of %d painted squares were never seen decoded\n",
                     latencySamples - static_cast<int>(latencies.all.size()), latencySamples);
    figures.paintToDecoded = Summarise(latencies.all);
    figures.withKeyFrame = Summarise(latencies.withKeyFrame);
    figures.withoutKeyFrame = Summarise(latencies.withoutKeyFrame);
    return figures;
}

void Print(const char* name, int frameRate, const StreamFigures& f) {
    std::printf("%s, %d fps requested:\n", name, frameRate);
    std::printf("  decoded frames per second: %.1f fully changing (goal: %d), %.1f unchanged\n", f.changingFps,
                frameRate, f.unchangedFps);
    std::printf("  paint to decoded frame: median %.2f ms  p95 %.2f ms  p99 %.2f ms  (n=%zu; goal: p95 <= 25 ms)\n",
                f.paintToDecoded.median, f.paintToDecoded.p95, f.paintToDecoded.p99, f.paintToDecoded.count);
}

// The baseline and the remote path alternate over the trials, the one that goes first
// swapping every other trial, the machine's load drifting between them; the probes of all
// trials are pooled per side.
struct PairedTrials {
    std::vector<StreamFigures> local;
    std::vector<StreamFigures> remote;
};

PairedTrials MeasureAlternating(TestScreen& screen, int frameRate, int trials) {
    PairedTrials paired;
    const auto measureRemote = [&] {
        RemoteViewing remote(screen, frameRate);
        paired.remote.push_back(MeasureRemoteStream(screen, remote.decoder(), frameRate, 5, 60));
    };
    for (int trial = 0; trial < trials; ++trial) {
        if (trial % 2 == 1) measureRemote();
        paired.local.push_back(MeasureHelperStream(screen, frameRate, 5, 60));
        if (trial % 2 == 0) measureRemote();
    }
    return paired;
}

Summary PooledPaint(const std::vector<StreamFigures>& trials, Summary StreamFigures::*probes) {
    std::vector<Summary> summaries;
    for (const StreamFigures& trial : trials) summaries.push_back(trial.*probes);
    return Pooled(summaries);
}

double Worst(const Summary& s) { return s.samples.empty() ? 0.0 : s.samples.back(); }

void PrintPaired(int frameRate, const PairedTrials& paired) {
    for (size_t trial = 0; trial < paired.local.size(); ++trial) {
        std::printf("Trial %zu (%s first)\n", trial + 1, trial % 2 == 0 ? "baseline" : "remote");
        Print("Baseline: the helper's stream read in this process (no data channel)", frameRate, paired.local[trial]);
        Print("Remote desktop: service, data channel on loopback, viewer", frameRate, paired.remote[trial]);
    }
    const Summary local = PooledPaint(paired.local, &StreamFigures::paintToDecoded);
    const Summary remote = PooledPaint(paired.remote, &StreamFigures::paintToDecoded);
    std::printf("%d fps, %zu alternating trials pooled (%zu and %zu probes): remote paint to decoded p95 %.2f ms "
                "(goal: <= 25 ms)\n",
                frameRate, paired.local.size(), local.count, remote.count, remote.p95);
    std::printf("Data channel adds (pooled p95 minus pooled p95): median %.2f ms, p95 %.2f ms (goal: p95 <= 5 ms)\n",
                remote.median - local.median, remote.p95 - local.p95);
    std::printf("Slowest probes: p99 %.2f against %.2f ms, worst %.2f against %.2f ms\n", remote.p99, local.p99,
                Worst(remote), Worst(local));
    // A probe while which a key frame was decoded pays for the key frame's size, on the data
    // channel more than on the local section read.
    const Summary localKey = PooledPaint(paired.local, &StreamFigures::withKeyFrame);
    const Summary remoteKey = PooledPaint(paired.remote, &StreamFigures::withKeyFrame);
    const Summary localPlain = PooledPaint(paired.local, &StreamFigures::withoutKeyFrame);
    const Summary remotePlain = PooledPaint(paired.remote, &StreamFigures::withoutKeyFrame);
    std::printf("Probes without a key frame (%zu and %zu): the data channel adds median %.2f ms, p95 %.2f ms (remote "
                "p95 %.2f against %.2f ms)\n",
                localPlain.count, remotePlain.count, remotePlain.median - localPlain.median,
                remotePlain.p95 - localPlain.p95, remotePlain.p95, localPlain.p95);
    std::printf("Key frame: %zu of %zu probes remote, %zu of %zu baseline met one; they took median %.2f / worst %.2f "
                "ms remote, %.2f / %.2f ms baseline: a key frame costs a probe %.2f ms remote, %.2f ms baseline "
                "(medians, against the probes without)\n",
                remoteKey.count, remote.count, localKey.count, local.count, remoteKey.median, Worst(remoteKey),
                localKey.median, Worst(localKey), remoteKey.count ? remoteKey.median - remotePlain.median : 0.0,
                localKey.count ? localKey.median - localPlain.median : 0.0);
}

}  // namespace
}  // namespace vantric::bench

int main() {
    using namespace vantric;
    constexpr int kTrials = 3;
    vantric::test::UsePrivateRuntimeDir();
    int status = 0;
    try {
        if (test::SharedXvfbDisplay().empty()) throw std::runtime_error("Xvfb did not start");
        if (!test::DefineMonitors({{"bench", 0, 0, bench::kWidth, bench::kHeight, true}}))
            throw std::runtime_error("the 1920x1080 capture monitor cannot be defined");
        bench::PrintLoadAverage();
        bench::TestScreen screen;
        const bench::PairedTrials paired30 = bench::MeasureAlternating(screen, 30, kTrials);
        const bench::PairedTrials paired60 = bench::MeasureAlternating(screen, 60, kTrials);
        bench::RemoteViewing remote(screen, 30);
        const bench::SharpnessFigures sharpness = bench::MeasureSharpness(screen, remote.decoder(), 4);
        const int64_t requested = capture::EncoderBitrate(bench::kWidth, bench::kHeight);
        const double bitrateRatio = bench::MeasureBitrateRatio(screen, remote.decoder(), 10, requested);
        bench::PrintPaired(30, paired30);
        bench::PrintPaired(60, paired60);
        std::printf("A text page after a busy second, then still: PSNR %.1f dB after 100 ms, %.1f dB after 1 s "
                    "(goal: >= 35 dB)\n",
                    sharpness.soonPsnr, sharpness.oneSecondPsnr);
        std::printf("Delivered / requested bitrate (%.1f Mbit/s) at 30 fps: %.2f (goal: 0.9-1.1)\n",
                    static_cast<double>(requested) / 1e6, bitrateRatio);
        std::string error;
        if (auto link = bench::SlowLoopback::Start(5000000, error)) {
            const bench::SlowViewerFigures slow =
                bench::MeasureSlowViewer(screen, remote.decoder(), remote.servicePid(), 60);
            link.reset();
            std::printf(
                "Viewer behind 5 Mbit/s, 60 s: paint to decoded median %.1f ms  p95 %.1f ms (goal: p95 <= 150 ms), "
                "%zu of %zu squares unseen\n",
                slow.paintToDecoded.median, slow.paintToDecoded.p95, slow.unseenProbes,
                slow.unseenProbes + slow.paintToDecoded.count);
            std::printf("  service memory: %.1f MiB first 10 s, %.1f MiB last 10 s, %.1f MiB at most (goal: flat)\n",
                        slow.senderRssFirstMb, slow.senderRssLastMb, slow.senderRssMaxMb);
            std::printf("  slowest samples (ms at s after the link slowed):");
            for (const bench::SlowSample& sample : slow.slowest) std::printf(" %.0f@%.1f", sample.latency, sample.at);
            std::printf("\n");
        } else {
            std::printf("Viewer behind 5 Mbit/s: not measured: %s\n", error.c_str());
        }
        test::DeleteMonitors({"bench"});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "peers_bench: %s\n", e.what());
        status = 1;
    }
    return status;
}
