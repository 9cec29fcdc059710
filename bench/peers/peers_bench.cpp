// The remote-desktop path at 1920x1080 on loopback: the real QuorelService and QuorelCapture
// on a private Xvfb, a viewer on the data-channel library in this process (LAN signalling,
// sign-in, stream start), decoding on a thread of its own as a viewer does. Figures: time
// from painting a square on the display to the viewer's first decoded frame showing it
// (median, p95) and decoded frames per second, with the screen stream's local figures (the
// helper's stream read in-process, no data channel) taken first in the same run as the
// baseline.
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

#include "bench/screen/bench_stats.h"
#include "bench/screen/helper_stream.h"
#include "bench/screen/test_screen.h"
#include "common/peer/host_replies.h"
#include "common/peer/session_messages.h"
#include "common/peer/stream_config.h"
#include "tests/integration/lan_viewer.h"
#include "tests/integration/running_service.h"
#include "tests/service/screen/h264_decoder.h"
#include "tests/support/private_runtime_dir.h"
#include "tests/support/x11/x_test_client.h"
#include "tests/support/x11/xvfb_display.h"

namespace vantric::bench {
namespace {

using namespace std::chrono_literals;
using Clock = test::ViewerClock;

bool Near(const uint8_t* p, uint32_t rgb) {
    const int r = static_cast<int>(rgb >> 16 & 0xFF), g = static_cast<int>(rgb >> 8 & 0xFF), b = static_cast<int>(rgb & 0xFF);
    return std::abs(p[0] - r) < 40 && std::abs(p[1] - g) < 40 && std::abs(p[2] - b) < 40;
}

// Decodes the viewer's units on its own thread and answers colour probes.
class ViewerDecoder {
public:
    explicit ViewerDecoder(test::LanViewer& viewer) : viewer_(viewer), thread_([this] { Loop(); }) {}
    ~ViewerDecoder() {
        stopping_ = true;
        thread_.join();
    }

    size_t decodedFrames() {
        std::lock_guard lock(lock_);
        return decoded_;
    }
    // Arms a probe for the colour at (x, y); then draw it and wait.
    void StartProbe(int x, int y, uint32_t rgb) {
        std::lock_guard lock(lock_);
        probe_ = {x, y, rgb};
        drawnAt_ = Clock::now();
        latency_.reset();
    }
    std::optional<double> AwaitProbe(std::chrono::milliseconds timeout) {
        std::unique_lock lock(lock_);
        changed_.wait_for(lock, timeout, [this] { return latency_.has_value(); });
        probe_.reset();
        return latency_;
    }

private:
    struct Probe {
        int x, y;
        uint32_t rgb;
    };

    void Loop() {
        test::H264Decoder decoder;
        while (!stopping_) {
            const std::optional<test::VideoUnit> unit = viewer_.NextUnit(100ms);
            if (!unit) continue;
            const auto frame = decoder.Decode(unit->bytes);
            const auto decodedAt = Clock::now();
            if (!frame) continue;
            std::lock_guard lock(lock_);
            ++decoded_;
            if (probe_ && frame->width > probe_->x && frame->height > probe_->y &&
                Near(frame->At(probe_->x, probe_->y), probe_->rgb)) {
                latency_ = std::chrono::duration<double, std::milli>(decodedAt - drawnAt_).count();
                probe_.reset();
                changed_.notify_all();
            }
        }
    }

    test::LanViewer& viewer_;
    std::atomic<bool> stopping_{false};
    std::mutex lock_;
    std::condition_variable changed_;
    size_t decoded_ = 0;
    std::optional<Probe> probe_;
    Clock::time_point drawnAt_;
    std::optional<double> latency_;
    std::thread thread_;
};

double DecodedRate(ViewerDecoder& decoder, int seconds, const std::function<void(int)>& draw) {
    const size_t before = decoder.decodedFrames();
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    for (int i = 0; Clock::now() < end; ++i) {
        draw(i);
        std::this_thread::sleep_until(start + std::chrono::microseconds(1000000LL * (i + 1) / 60));
    }
    return static_cast<double>(decoder.decodedFrames() - before) /
           std::chrono::duration<double>(Clock::now() - start).count();
}

void Expect(test::LanViewer& viewer, const test::Bytes& expected, const char* what) {
    if (!viewer.WaitMessage(expected, 10s)) throw std::runtime_error(what);
}

StreamFigures MeasureRemoteStream(TestScreen& screen, int seconds, int latencySamples) {
    test::ServiceSetup setup;
    setup.settings = [](SettingsRecord& s) {
        s.core.bAutoStartup = 1;
        s.core.Connectivity = ConnectivityMode::AllowAny;
    };
    setup.environment.emplace("QUOREL_RTC_LOOPBACK", "1");
    screen.ShowFrame(0);
    test::RunningService service(std::move(setup));
    if (!service.WaitUntilReady(20s)) throw std::runtime_error("the service did not come up");
    test::LanViewer viewer(service.phonePort());
    if (!viewer.ready() || !viewer.SayHello(5s)) throw std::runtime_error("no HelloAck from the service");
    if (!viewer.Connect(20s)) throw std::runtime_error("the data channel did not open");
    viewer.Send(BuildHello(0, u"bench viewer"));
    Expect(viewer, BuildSignInStatus(SignInStatus::Accepted), "the viewer was not accepted");
    StreamConfig config;
    config.frameRate = 30;
    viewer.Send(BuildStreamConfig(config));
    Expect(viewer, BuildScreenStarted(0, 0), "the stream did not start");

    ViewerDecoder decoder(viewer);
    const auto firstDeadline = Clock::now() + 10s;
    while (decoder.decodedFrames() == 0 && Clock::now() < firstDeadline) std::this_thread::sleep_for(10ms);
    if (decoder.decodedFrames() == 0) throw std::runtime_error("no frame reached the viewer");

    StreamFigures figures;
    figures.changingFps = DecodedRate(decoder, seconds, [&](int i) { screen.ShowFrame(i + 1); });
    std::this_thread::sleep_for(500ms);
    figures.unchangedFps = DecodedRate(decoder, seconds, [](int) {});

    static const uint32_t kColours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF};
    std::vector<double> latencies;
    for (int i = 0; i < latencySamples; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(60 + (i * 37) % 50));
        decoder.StartProbe(900 + 32, 500 + 32, kColours[i % 6]);
        screen.FillSquare(900, 500, 64, kColours[i % 6]);
        if (auto latency = decoder.AwaitProbe(2s)) latencies.push_back(*latency);
    }
    if (static_cast<int>(latencies.size()) < latencySamples)
        std::fprintf(stderr, "%d of %d painted squares were never seen decoded\n",
                     latencySamples - static_cast<int>(latencies.size()), latencySamples);
    figures.paintToDecoded = Summarise(latencies);
    return figures;
}

void Print(const char* name, const StreamFigures& f) {
    std::printf("%s:\n", name);
    std::printf("  decoded frames per second: %.1f fully changing, %.1f unchanged\n", f.changingFps, f.unchangedFps);
    std::printf("  paint to decoded frame: median %.2f ms  p95 %.2f ms  p99 %.2f ms  (n=%zu)\n",
                f.paintToDecoded.median, f.paintToDecoded.p95, f.paintToDecoded.p99, f.paintToDecoded.count);
}

}  // namespace
}  // namespace vantric::bench

int main() {
    using namespace vantric;
    vantric::test::UsePrivateRuntimeDir();
    int status = 0;
    try {
        if (test::SharedXvfbDisplay().empty()) throw std::runtime_error("Xvfb did not start");
        if (!test::DefineMonitors({{"bench", 0, 0, bench::kWidth, bench::kHeight, true}}))
            throw std::runtime_error("the 1920x1080 capture monitor cannot be defined");
        bench::TestScreen screen;
        const bench::StreamFigures local = bench::MeasureHelperStream(screen, 5, 60);
        const bench::StreamFigures remote = bench::MeasureRemoteStream(screen, 5, 60);
        bench::Print("Baseline: the helper's stream read in this process (no data channel)", local);
        bench::Print("Remote desktop: service, data channel on loopback, viewer", remote);
        std::printf("Data channel adds: median %.2f ms, p95 %.2f ms (goal: p95 <= 10 ms)\n",
                    remote.paintToDecoded.median - local.paintToDecoded.median,
                    remote.paintToDecoded.p95 - local.paintToDecoded.p95);
        test::DeleteMonitors({"bench"});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "peers_bench: %s\n", e.what());
        status = 1;
    }
    return status;
}
