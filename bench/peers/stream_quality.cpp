#include "bench/peers/stream_quality.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vantric::bench {
namespace {

using namespace std::chrono_literals;
using Clock = test::ViewerClock;

// The p95 of ~100 samples is decided by the five slowest: those are listed with their time.
constexpr size_t kSlowestShown = 8;

test::RgbFrame Reference(const std::vector<uint8_t>& bgra) {
    test::RgbFrame frame;
    frame.width = kWidth;
    frame.height = kHeight;
    frame.rgb.resize(static_cast<size_t>(kWidth) * kHeight * 3);
    for (size_t i = 0, o = 0; o < frame.rgb.size(); i += 4, o += 3) {
        frame.rgb[o] = bgra[i + 2];
        frame.rgb[o + 1] = bgra[i + 1];
        frame.rgb[o + 2] = bgra[i];
    }
    return frame;
}

double Mean(const std::vector<double>& values) {
    return values.empty() ? 0 : std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

// Resident memory of a process in MiB, 0 when unknown.
double ResidentMb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

// Shows changing frames 30 times a second for `duration`, starting at frame `first`.
int ShowChangingFrames(TestScreen& screen, int first, std::chrono::milliseconds duration) {
    const auto start = Clock::now();
    int i = 0;
    for (; Clock::now() - start < duration; ++i) {
        screen.ShowFrame(first + i);
        std::this_thread::sleep_until(start + std::chrono::microseconds(1000000LL * (i + 1) / 30));
    }
    return first + i;
}

}  // namespace

SharpnessFigures MeasureSharpness(TestScreen& screen, ViewerDecodeThread& decoder, int pages) {
    std::vector<double> first;
    std::vector<double> settled;
    for (int page = 0; page < pages; ++page) {
        // A busy screen first, then the page, left still.
        ShowChangingFrames(screen, page, 1s);
        const auto changedAt = Clock::now();
        screen.ShowTextPage(page);
        const test::RgbFrame reference = Reference(screen.TextPagePixels(page));
        std::this_thread::sleep_until(changedAt + 100ms);
        if (auto frame = decoder.LatestFrame()) first.push_back(test::Psnr(*frame, reference));
        std::this_thread::sleep_until(changedAt + 1s);
        if (auto frame = decoder.LatestFrame()) settled.push_back(test::Psnr(*frame, reference));
    }
    return {Mean(first), Mean(settled)};
}

double MeasureBitrateRatio(TestScreen& screen, ViewerDecodeThread& decoder, int seconds, int64_t requestedBitrate) {
    int next = ShowChangingFrames(screen, 0, 1s);  // the encoder settles first
    const uint64_t before = decoder.unitBytes();
    const auto start = Clock::now();
    ShowChangingFrames(screen, next, std::chrono::seconds(seconds));
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const double delivered = static_cast<double>(decoder.unitBytes() - before) * 8 / elapsed;
    return delivered / static_cast<double>(requestedBitrate);
}

SlowViewerFigures MeasureSlowViewer(TestScreen& screen, ViewerDecodeThread& decoder, pid_t senderPid, int seconds) {
    static const uint32_t kColours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF};
    SlowViewerFigures figures;
    // The screen changes 30 times a second throughout, more than the link carries; a square
    // drawn into every frame changes colour once a probe starts. Frame and square go to the
    // screen in one drawing: drawn one after the other, the screen would show each frame
    // without the square for most of its 33 ms, and a capture that keeps in step with the
    // drawing would miss a new colour for seconds.
    std::atomic<uint32_t> colour{0xFFFFFF};
    std::atomic<bool> drawing{true};
    std::thread drawer([&] {
        const auto start = Clock::now();
        for (int i = 0; drawing; ++i) {
            screen.ShowFrameWithSquare(i, 900, 500, 64, colour);
            std::this_thread::sleep_until(start + std::chrono::microseconds(1000000LL * (i + 1) / 30));
        }
    });
    std::vector<double> latencies;
    std::vector<SlowSample> samples;
    std::vector<std::pair<double, double>> memory;  // (seconds since start, MiB)
    const auto start = Clock::now();
    const auto since = [&start] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    for (int i = 0; Clock::now() - start < std::chrono::seconds(seconds); ++i) {
        std::this_thread::sleep_for(500ms);
        const double probeAt = since();
        decoder.StartProbe(900 + 32, 500 + 32, kColours[i % 6]);
        colour = kColours[i % 6];
        if (auto latency = decoder.AwaitProbe(5s)) {
            latencies.push_back(*latency);
            samples.push_back({probeAt, *latency});
        } else {
            ++figures.unseenProbes;
        }
        memory.emplace_back(since(), ResidentMb(senderPid));
    }
    drawing = false;
    drawer.join();
    figures.paintToDecoded = Summarise(latencies);
    std::sort(samples.begin(), samples.end(),
              [](const SlowSample& a, const SlowSample& b) { return a.latency > b.latency; });
    samples.resize(std::min(samples.size(), kSlowestShown));
    figures.slowest = std::move(samples);
    std::vector<double> firstTen;
    std::vector<double> lastTen;
    for (const auto& [at, mb] : memory) {
        if (at <= 10) firstTen.push_back(mb);
        if (at >= seconds - 10) lastTen.push_back(mb);
        figures.senderRssMaxMb = std::max(figures.senderRssMaxMb, mb);
    }
    figures.senderRssFirstMb = Mean(firstTen);
    figures.senderRssLastMb = Mean(lastTen);
    return figures;
}

}  // namespace vantric::bench
