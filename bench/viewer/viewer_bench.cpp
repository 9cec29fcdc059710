// The viewer's glass-to-glass latency at 1920x1080 on loopback. Display A (a private Xvfb
// with one 1920x1080 monitor) is served by the real QuorelService and QuorelCapture. First,
// as the baseline, a bare viewer on the data-channel library in this process asks for the
// stream the viewer asks for and decodes it on a thread of its own: time from painting a
// square on A to its first decoded frame showing it. Then the real Vantric on display B,
// with a viewing PC's service of its own, views A: time from painting a square on A to its
// pixels showing in B's viewer window, read back from B's X server. The two take turns over
// a few trials, fresh each time. Last, the viewer's CPU time (the whole Vantric process)
// while A changes fully 30 times a second, per picture seen changing in B's window, and
// while A's picture stays still. Probes are split by whether a key frame crossed the
// loopback while they waited (run in a private network namespace, unshare -n, so that the
// loopback carries the stream alone): the viewer's window cannot be asked which units came.
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/viewer/viewer_session.h"
#include "base/runtime_config.h"
#include "base/utf16.h"
#include "bench/peers/viewer_decode_thread.h"
#include "bench/screen/bench_stats.h"
#include "bench/screen/test_screen.h"
#include "bench/viewer/viewer_screen.h"
#include "common/protocol/service_op.h"
#include "platform/process/process_table.h"
#include "tests/integration/viewing_vantric.h"
#include "tests/support/private_runtime_dir.h"
#include "tests/support/running_service.h"
#include "tests/support/viewer/lan_viewer.h"
#include "tests/support/x11/x_test_client.h"
#include "tests/support/x11/xvfb_display.h"

namespace vantric::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Display B is as large as the viewer's window, which therefore sits at (0, 0); the
// 1920x1080 picture is letterboxed into it at 1280x720, 40 rows down.
constexpr int kViewerWidth = 1280;
constexpr int kViewerHeight = 800;
constexpr int kPictureHeight = kViewerWidth * kHeight / kWidth;
constexpr int kSquareX = 900;
constexpr int kSquareY = 500;
constexpr int kSquareSize = 64;
constexpr int kSamples = 60;
constexpr uint32_t kColours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF};

int ToViewerX(int x) { return x * kViewerWidth / kWidth; }
int ToViewerY(int y) { return (kViewerHeight - kPictureHeight) / 2 + y * kPictureHeight / kHeight; }

// The pause before probe i: not a multiple of the frame interval.
void PauseBeforeProbe(int i) { std::this_thread::sleep_for(std::chrono::milliseconds(60 + (i * 37) % 50)); }

// Bytes received on the loopback so far (/proc/net/dev).
uint64_t LoopbackBytes() {
    std::ifstream devices("/proc/net/dev");
    for (std::string line; std::getline(devices, line);) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const size_t nameStart = line.find_first_not_of(' ');
        if (line.compare(nameStart, colon - nameStart, "lo") != 0) continue;
        return std::stoull(line.substr(colon + 1));
    }
    throw std::runtime_error("no loopback in /proc/net/dev");
}

// A probe that saw this much cross the loopback met a key frame: a still desktop's key frame
// is hundreds of KB, a 64-pixel square's change and its refinements a few KB.
constexpr uint64_t kKeyFrameBytes = 100 * 1024;

struct ProbeSplit {
    Summary all, withKeyFrame, withoutKeyFrame;
    int unitsAgree = 0;  // bare viewer: probes where the units' key frames and the loopback's bytes agree
};

ProbeSplit Split(const ProbeLatencies& latencies) {
    return {Summarise(latencies.all), Summarise(latencies.withKeyFrame), Summarise(latencies.withoutKeyFrame)};
}

ProbeSplit MeasureBareViewer(TestScreen& screen, uint16_t phonePort) {
    test::LanViewer viewer(phonePort);
    if (!viewer.SignIn(u"bench viewer")) throw std::runtime_error("the bare viewer did not sign in");
    viewer.Send(viewer::BuildViewerStreamRequest(u"", 0));
    ViewerDecodeThread decoder(viewer);
    const auto firstDeadline = Clock::now() + 10s;
    while (decoder.decodedFrames() == 0 && Clock::now() < firstDeadline) std::this_thread::sleep_for(10ms);
    if (decoder.decodedFrames() == 0) throw std::runtime_error("no frame reached the bare viewer");

    ProbeLatencies latencies;
    int agree = 0;
    for (int i = 0; i < kSamples; ++i) {
        PauseBeforeProbe(i);
        const uint64_t bytesBefore = LoopbackBytes();
        decoder.StartProbe(kSquareX + kSquareSize / 2, kSquareY + kSquareSize / 2, kColours[i % 6]);
        screen.FillSquare(kSquareX, kSquareY, kSquareSize, kColours[i % 6]);
        if (auto latency = decoder.AwaitProbe(2s)) {
            const bool keyFrame = LoopbackBytes() - bytesBefore >= kKeyFrameBytes;
            latencies.Add(*latency, keyFrame);
            agree += keyFrame == decoder.ProbeSawKeyFrame();
        }
    }
    ProbeSplit split = Split(latencies);
    split.unitsAgree = agree;
    return split;
}

// Polls B's screen until the square's centre shows the colour; its time in ms.
std::optional<double> AwaitOnViewer(ViewerScreen& b, uint32_t rgb, Clock::time_point paintedAt,
                                    std::chrono::milliseconds timeout) {
    const int x = ToViewerX(kSquareX + kSquareSize / 2);
    const int y = ToViewerY(kSquareY + kSquareSize / 2);
    while (Clock::now() - paintedAt < timeout) {
        if (b.Shows(x, y, rgb)) return std::chrono::duration<double, std::milli>(Clock::now() - paintedAt).count();
        std::this_thread::sleep_for(200us);
    }
    return std::nullopt;
}

ProbeSplit MeasureGlassToGlass(TestScreen& screen, ViewerScreen& b) {
    ProbeLatencies latencies;
    for (int i = 0; i < kSamples; ++i) {
        PauseBeforeProbe(i);
        const uint64_t bytesBefore = LoopbackBytes();
        const auto paintedAt = Clock::now();
        screen.FillSquare(kSquareX, kSquareY, kSquareSize, kColours[i % 6]);
        if (auto latency = AwaitOnViewer(b, kColours[i % 6], paintedAt, 2s))
            latencies.Add(*latency, LoopbackBytes() - bytesBefore >= kKeyFrameBytes);
    }
    return Split(latencies);
}

// User and system CPU time of a process so far, in seconds.
double ProcessCpuSeconds(pid_t pid) {
    const std::optional<platform::ProcessInfo> process = platform::ReadProcess(pid);
    if (!process) throw std::runtime_error("no CPU times of the viewer's process");
    return static_cast<double>(process->cpuTicks) / static_cast<double>(platform::CpuTicksPerSecond());
}

struct CpuFigures {
    double shownPerSecond = 0;
    double cpuMsPerPicture = 0;
    double cpuShare = 0;  // of one core
};

CpuFigures MeasureViewerCpu(TestScreen& screen, ViewerScreen& b, pid_t viewer, int seconds) {
    std::atomic<bool> stop{false};
    size_t changes = 0;
    const int x = ToViewerX(kWidth / 2) - 32;
    const int y = ToViewerY(kHeight / 2) - 32;
    std::thread watcher([&] {
        uint64_t last = b.RegionDigest(x, y, 64, 64);
        while (!stop) {
            const uint64_t digest = b.RegionDigest(x, y, 64, 64);
            if (digest != last) ++changes;
            last = digest;
            std::this_thread::sleep_for(2ms);
        }
    });
    const double cpuBefore = ProcessCpuSeconds(viewer);
    const auto start = Clock::now();
    for (int i = 0; Clock::now() < start + std::chrono::seconds(seconds); ++i) {
        screen.ShowFrame(i + 1);
        std::this_thread::sleep_until(start + std::chrono::microseconds(1000000LL * (i + 1) / 30));
    }
    const double cpu = ProcessCpuSeconds(viewer) - cpuBefore;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    stop = true;
    watcher.join();
    CpuFigures figures;
    figures.shownPerSecond = static_cast<double>(changes) / elapsed;
    figures.cpuMsPerPicture = changes ? cpu * 1000.0 / static_cast<double>(changes) : 0;
    figures.cpuShare = cpu / elapsed;
    return figures;
}

// Share of one core the viewer's process takes while A's picture does not change.
double MeasureStillCpu(pid_t viewer, std::chrono::seconds duration) {
    std::this_thread::sleep_for(1s);  // the last changes drain first
    const double cpuBefore = ProcessCpuSeconds(viewer);
    const auto start = Clock::now();
    std::this_thread::sleep_for(duration);
    const double cpu = ProcessCpuSeconds(viewer) - cpuBefore;
    return cpu / std::chrono::duration<double>(Clock::now() - start).count();
}

void Print(const char* name, const Summary& s) {
    std::printf("%s: median %.2f ms  p95 %.2f ms  p99 %.2f ms  (n=%zu of %d)\n", name, s.median, s.p95, s.p99, s.count,
                kSamples);
}

bool HasOpenPeer(test::RunningService& host) {
    const auto peers = host.Request(static_cast<uint16_t>(ServiceOp::GetPeersInfo));
    return !peers || std::string(peers->begin(), peers->end()).find("\"open\":true") != std::string::npos;
}

struct ViewerFigures {
    ProbeSplit glass;
    CpuFigures cpu;
    double stillShare = 0;
};

// A fresh Vantric on B, with a viewing PC's service of its own, views A: paint → pixels in
// its window; with `cpu`, its CPU time as A changes and as A stays still. Its quit ends
// that service too.
ViewerFigures MeasureVantric(TestScreen& screen, ViewerScreen& b, const std::string& displayB,
                             test::RunningService& host, bool cpu) {
    test::ServiceSetup viewingSetup;
    viewingSetup.runtimeDir = RuntimeConfig::Get().runtimeDir;
    test::RunningService viewingService(std::move(viewingSetup));
    if (!viewingService.WaitUntilReady(30s)) throw std::runtime_error("the viewing PC's service did not come up");
    test::ViewingVantric vantric(displayB, host.phonePort(), {{"SDL_AUDIODRIVER", "dummy"}});
    if (!vantric.WaitUntilStarted(60s)) throw std::runtime_error("Vantric did not start:\n" + vantric.Log());
    if (vantric.ConnectToLocalHost() != 0u) throw std::runtime_error("Vantric did not start a viewer session");
    const auto paintedAt = Clock::now();
    screen.FillSquare(kSquareX, kSquareY, kSquareSize, 0x20C040);
    if (!AwaitOnViewer(b, 0x20C040, paintedAt, 60s))
        throw std::runtime_error("A's picture did not appear in the viewer:\n" + vantric.Log());
    ViewerFigures figures;
    figures.glass = MeasureGlassToGlass(screen, b);
    if (cpu) {
        figures.cpu = MeasureViewerCpu(screen, b, vantric.process().pid(), 10);
        figures.stillShare = MeasureStillCpu(vantric.process().pid(), 10s);
        // A viewer that stopped showing A would be idle too: it still shows the next change.
        const auto changedAt = Clock::now();
        screen.FillSquare(kSquareX, kSquareY, kSquareSize, 0xC04020);
        if (!AwaitOnViewer(b, 0xC04020, changedAt, 10s))
            throw std::runtime_error("the viewer no longer showed A's changes after the still picture:\n" +
                                     vantric.Log());
    }
    if (vantric.QuitAll(30s).second < 0) throw std::runtime_error("Vantric did not quit:\n" + vantric.Log());
    // Vantric leaves without a word: the host lets its peer go once it falls silent, and only
    // then streams to the next viewer.
    const auto giveUpAt = Clock::now() + 30s;
    while (HasOpenPeer(host)) {
        if (Clock::now() > giveUpAt) throw std::runtime_error("the host kept the viewer that quit");
        std::this_thread::sleep_for(100ms);
    }
    return figures;
}

}  // namespace
}  // namespace vantric::bench

int main() {
    using namespace vantric;
    using namespace std::chrono_literals;
    constexpr int kTrials = 3;
    test::UsePrivateRuntimeDir();
    bench::PrintLoadAverage();
    int status = 0;
    try {
        if (test::SharedXvfbDisplay().empty()) throw std::runtime_error("Xvfb did not start");
        if (!test::DefineMonitors({{"bench", 0, 0, bench::kWidth, bench::kHeight, true}}))
            throw std::runtime_error("the 1920x1080 capture monitor cannot be defined");
        bench::TestScreen screen;
        screen.ShowFrame(0);
        test::RunningService host(test::LoopbackHostSetup(ConnectivityMode::AllowAny));
        if (!host.WaitUntilReady(30s)) throw std::runtime_error("the host's service did not come up");
        test::PrivateXvfb serverB(
            "", std::to_string(bench::kViewerWidth) + "x" + std::to_string(bench::kViewerHeight) + "x24");
        bench::ViewerScreen b(serverB.name());
        if (serverB.name().empty() || !b.open()) throw std::runtime_error("display B did not start");

        // The bare viewer and Vantric's take turns, each trial with fresh ones, the one that goes
        // first swapping every other trial; the probes of all trials are pooled per side.
        std::vector<bench::ProbeSplit> bares, glasses;
        bench::ViewerFigures last;
        for (int trial = 0; trial < kTrials; ++trial) {
            const bool lastTrial = trial + 1 == kTrials;
            if (trial % 2 == 1) last = bench::MeasureVantric(screen, b, serverB.name(), host, lastTrial);
            bares.push_back(bench::MeasureBareViewer(screen, host.phonePort()));
            if (trial % 2 == 0) last = bench::MeasureVantric(screen, b, serverB.name(), host, lastTrial);
            glasses.push_back(last.glass);
            std::printf("Trial %d (%s first)\n", trial + 1, trial % 2 == 0 ? "bare viewer" : "Vantric's viewer");
            bench::Print("Bare viewer: paint on A to decoded frame", bares.back().all);
            bench::Print("Vantric's viewer: paint on A to pixels in B's window", glasses.back().all);
        }
        const auto pooled = [](const std::vector<bench::ProbeSplit>& trials,
                               bench::Summary bench::ProbeSplit::*probes) {
            std::vector<bench::Summary> summaries;
            for (const bench::ProbeSplit& trial : trials) summaries.push_back(trial.*probes);
            return bench::Pooled(summaries);
        };
        const bench::Summary bare = pooled(bares, &bench::ProbeSplit::all);
        const bench::Summary glass = pooled(glasses, &bench::ProbeSplit::all);
        std::printf("%d alternating trials pooled (%zu and %zu probes), the viewer adds (pooled minus pooled): median "
                    "%.2f ms, p95 %.2f ms (goal: p95 <= 15 ms)\n",
                    kTrials, bare.count, glass.count, glass.median - bare.median, glass.p95 - bare.p95);
        std::printf("Slowest probes: p99 %.2f against %.2f ms, worst %.2f against %.2f ms\n", glass.p99, bare.p99,
                    glass.samples.empty() ? 0.0 : glass.samples.back(),
                    bare.samples.empty() ? 0.0 : bare.samples.back());
        const bench::Summary bareKey = pooled(bares, &bench::ProbeSplit::withKeyFrame);
        const bench::Summary glassKey = pooled(glasses, &bench::ProbeSplit::withKeyFrame);
        const bench::Summary barePlain = pooled(bares, &bench::ProbeSplit::withoutKeyFrame);
        const bench::Summary glassPlain = pooled(glasses, &bench::ProbeSplit::withoutKeyFrame);
        int agree = 0;
        for (const bench::ProbeSplit& trial : bares) agree += trial.unitsAgree;
        std::printf("Probes without a key frame on the loopback (%zu and %zu): the viewer adds median %.2f ms, p95 "
                    "%.2f ms (B's window p95 %.2f against %.2f ms)\n",
                    barePlain.count, glassPlain.count, glassPlain.median - barePlain.median,
                    glassPlain.p95 - barePlain.p95, glassPlain.p95, barePlain.p95);
        std::printf(
            "Key frame: %zu of %zu probes in B's window, %zu of %zu bare met one; median %.2f ms in B's window, "
            "%.2f ms bare: a key frame costs a probe %.2f ms in B's window, %.2f ms bare (medians, against the "
            "probes without); the bare viewer's units agree with the loopback's bytes in %d of %zu probes\n",
            glassKey.count, glass.count, bareKey.count, bare.count, glassKey.median, bareKey.median,
            glassKey.count ? glassKey.median - glassPlain.median : 0.0,
            bareKey.count ? bareKey.median - barePlain.median : 0.0, agree, bare.count);
        std::printf("A changing 30 times a second: %.1f pictures per second in B's window, viewer CPU %.2f ms per "
                    "picture (%.0f %% of one core)\n",
                    last.cpu.shownPerSecond, last.cpu.cpuMsPerPicture, last.cpu.cpuShare * 100.0);
        std::printf("A still: viewer CPU %.1f %% of one core (goal: near idle)\n", last.stillShare * 100.0);
        test::DeleteMonitors({"bench"});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "viewer_bench: %s\n", e.what());
        status = 1;
    }
    return status;
}
