#include "bench/screen/helper_stream.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "base/runtime_config.h"
#include "base/utf16.h"
#include "bench/screen/product_decoder.h"
#include "common/media/packet_reassembler.h"
#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_message.h"
#include "common/pipe/pipe_names.h"
#include "platform/ipc/message_socket.h"
#include "platform/process/process_table.h"
#include "service/core/peers/peer_channel.h"
#include "service/core/screen/screen_source.h"
#include "service/core/screen/screen_stream.h"

extern char** environ;

namespace vantric::bench {
namespace {

using Clock = std::chrono::steady_clock;
constexpr uint64_t kPeer = 5;

// The real helper program (this tree's, or another build's), ended with SIGTERM.
class HelperProcess {
public:
    explicit HelperProcess(const char* program = QUOREL_CAPTURE_EXE) {
        const std::string pipe = RuntimeConfig::Get().PipePath(Utf16ToUtf8(kCaptureServerPipe));
        unlink(pipe.c_str());
        char* argv[] = {const_cast<char*>(program), nullptr};
        if (posix_spawn(&pid_, program, nullptr, nullptr, argv, environ) != 0) {
            throw std::runtime_error(std::string(program) + " did not start");
        }
        // The pipe's name appears before the helper listens on it: it serves once a
        // connection is taken.
        for (int i = 0; i < 500 && platform::MessageSocket::OpenPath(pipe, 0).status != platform::OpenStatus::Ok; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~HelperProcess() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }

    // User and system CPU time so far, in seconds.
    double CpuSeconds() const {
        const std::optional<platform::ProcessInfo> process = platform::ReadProcess(pid_);
        if (!process) throw std::runtime_error("no CPU times of the helper");
        return static_cast<double>(process->cpuTicks) / static_cast<double>(platform::CpuTicksPerSecond());
    }

private:
    pid_t pid_ = -1;
};

// A colour probe: the first decoded frame whose pixel at (x, y) is near `rgb` ends it.
struct Probe {
    int x = 0;
    int y = 0;
    uint32_t rgb = 0;
    Clock::time_point drawnAt;
};

// The peer: units reassembled on the reader's thread, decoded on the peer's own thread as
// the viewer decodes them.
class DecodingPeer : public service::PeerChannel {
public:
    DecodingPeer() : decoderThread_([this] { DecodeLoop(); }) {}
    ~DecodingPeer() override {
        {
            std::lock_guard lock(lock_);
            stopping_ = true;
        }
        changed_.notify_all();
        decoderThread_.join();
    }

    int Send(uint64_t, std::span<const uint8_t> message) override {
        if (message.empty() || message[0] != service::kPrefixVideo) return 0;
        const uint8_t* unit = nullptr;
        size_t unitLength = 0;
        if (reassembler_.Push(message.data() + 1, message.size() - 1, unit, unitLength) !=
            PacketReassembler::kUnitReady)
            return 0;
        {
            std::lock_guard lock(lock_);
            units_.emplace_back(unit, unit + unitLength);
        }
        changed_.notify_all();
        return 0;
    }
    bool IsOpen(uint64_t peerId) override { return peerId != 0; }
    // Units are taken over at once: nothing waits to be sent (the default buffered amount, 0).

    size_t decodedFrames() {
        std::lock_guard lock(lock_);
        return decoded_;
    }
    // Waits for the started probe; its latency in ms, or nullopt after the timeout.
    std::optional<double> AwaitProbe(std::chrono::milliseconds timeout) {
        std::unique_lock lock(lock_);
        changed_.wait_for(lock, timeout, [this] { return probeLatency_.has_value(); });
        probe_.reset();
        return probeLatency_;
    }
    // Whether a key frame was decoded while the last probe waited.
    bool ProbeSawKeyFrame() {
        std::lock_guard lock(lock_);
        return probeKeyFrame_;
    }
    // Arms a probe before its square is drawn.
    void StartProbe(const Probe& probe) {
        std::lock_guard lock(lock_);
        probe_ = probe;
        probeLatency_.reset();
        probeKeyFrame_ = false;
    }

private:
    void DecodeLoop() {
        ProductDecoder decoder;
        std::unique_lock lock(lock_);
        for (;;) {
            changed_.wait(lock, [this] { return stopping_ || !units_.empty(); });
            if (stopping_) return;
            std::vector<uint8_t> unit = std::move(units_.front());
            units_.pop_front();
            lock.unlock();
            const bool keyFrame = IsKeyUnit(unit.data(), unit.size());
            const I420Picture* picture = decoder.Decode(unit.data(), unit.size()) ? decoder.TakePicture() : nullptr;
            const auto decodedAt = Clock::now();
            lock.lock();
            if (probe_ && keyFrame) probeKeyFrame_ = true;
            if (!picture) continue;
            ++decoded_;
            if (probe_ && ShowsColour(*picture, probe_->x, probe_->y, probe_->rgb)) {
                probeLatency_ = std::chrono::duration<double, std::milli>(decodedAt - probe_->drawnAt).count();
                probe_.reset();
                changed_.notify_all();
            }
        }
    }

    PacketReassembler reassembler_;  // reader thread only
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::vector<uint8_t>> units_;
    size_t decoded_ = 0;
    std::optional<Probe> probe_;
    std::optional<double> probeLatency_;
    bool probeKeyFrame_ = false;
    bool stopping_ = false;
    std::thread decoderThread_;
};

// Draws at drawRate per second for `seconds`; decoded frames per second meanwhile.
double DecodedRate(DecodingPeer& peer, int seconds, int drawRate, const std::function<void(int)>& draw) {
    const size_t before = peer.decodedFrames();
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    for (int i = 0; Clock::now() < end; ++i) {
        draw(i);
        std::this_thread::sleep_until(start + std::chrono::microseconds(1000000LL * (i + 1) / drawRate));
    }
    return static_cast<double>(peer.decodedFrames() - before) /
           std::chrono::duration<double>(Clock::now() - start).count();
}

// The helper streaming the screen to a decoding peer at frameRate, its first frame decoded.
class HelperStreaming {
public:
    HelperStreaming(DecodingPeer& peer, int frameRate, const char* program) {
        SetMaxPipeMessageSize(kProgramMaxPipeMessageSize);
        endpoint_.emplace(kServicePipe, kCaptureServerPipe, PipeVariant::Service);
        service::ScreenContext context;
        context.endpoint = &*endpoint_;
        context.sink = &peer;
        service::SetScreenContext(context);
        helper_.emplace(program);
        {
            std::lock_guard lock(service::ScreenLock());
            screen::CaptureOptions options;
            options.FrameRate = frameRate;
            service::CreateScreenSource(options, kPeer);
            service::StartScreenStreaming(kPeer);
        }
        const auto firstDeadline = Clock::now() + std::chrono::seconds(10);
        while (peer.decodedFrames() == 0 && Clock::now() < firstDeadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (peer.decodedFrames() == 0) throw std::runtime_error("the helper's stream never produced a frame");
    }
    ~HelperStreaming() {
        {
            std::lock_guard lock(service::ScreenLock());
            service::StopScreenSource(false, false);
        }
        service::SetScreenContext({});
    }
    const HelperProcess& helper() const { return *helper_; }

private:
    std::optional<PipeEndpoint> endpoint_;
    std::optional<HelperProcess> helper_;
};

}  // namespace

TextLineFigures MeasureTextLine(TestScreen& screen, const char* program, int frameRate, int seconds,
                                int latencySamples) {
    DecodingPeer peer;
    screen.ShowTextPage(0);
    HelperStreaming streaming(peer, frameRate, program);
    // The page's refinements end before the line starts changing.
    std::this_thread::sleep_for(std::chrono::seconds(1));

    static const uint32_t kColours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF};
    constexpr int kChangesPerSecond = 30;
    TextLineFigures figures;
    const size_t decodedBefore = peer.decodedFrames();
    const double cpuBefore = streaming.helper().CpuSeconds();
    const auto start = Clock::now();
    for (int i = 0; Clock::now() < start + std::chrono::seconds(seconds); ++i) {
        screen.ShowTextLine(i, kColours[i % 6]);
        std::this_thread::sleep_until(start + std::chrono::microseconds(1000000LL * (i + 1) / kChangesPerSecond));
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    figures.captureCpuMsPerSecond = (streaming.helper().CpuSeconds() - cpuBefore) * 1000.0 / elapsed;
    figures.decodedFps = static_cast<double>(peer.decodedFrames() - decodedBefore) / elapsed;

    // The same changes, each one's marker probed until decoded; the next change follows in
    // its slot of the 30 a second (later when the last one took longer).
    std::vector<double> latencies;
    const TestScreen::Point marker = TestScreen::TextLineMarker();
    auto slot = Clock::now();
    for (int i = 0; i < latencySamples; ++i) {
        Probe probe{marker.x, marker.y, kColours[i % 6], Clock::now()};
        peer.StartProbe(probe);
        screen.ShowTextLine(i, probe.rgb);
        if (auto latency = peer.AwaitProbe(std::chrono::seconds(2))) latencies.push_back(*latency);
        slot += std::chrono::microseconds(1000000 / kChangesPerSecond);
        std::this_thread::sleep_until(slot);
    }
    figures.paintToDecoded = Summarise(latencies);
    return figures;
}

StreamFigures MeasureHelperStream(TestScreen& screen, int frameRate, int seconds, int latencySamples) {
    DecodingPeer peer;
    screen.ShowFrame(0);
    HelperStreaming streaming(peer, frameRate, QUOREL_CAPTURE_EXE);

    StreamFigures figures;
    // Drawing twice as often as the stream's frame rate: more changes than it can carry.
    figures.changingFps = DecodedRate(peer, seconds, 2 * frameRate, [&](int i) { screen.ShowFrame(i + 1); });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    figures.unchangedFps = DecodedRate(peer, seconds, 2 * frameRate, [](int) {});

    static const uint32_t kColours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF};
    ProbeLatencies latencies;
    for (int i = 0; i < latencySamples; ++i) {
        // Spread the paints over the helper's frame period.
        std::this_thread::sleep_for(std::chrono::milliseconds(60 + (i * 37) % 50));
        Probe probe{900 + 32, 500 + 32, kColours[i % 6], {}};
        probe.drawnAt = Clock::now();
        peer.StartProbe(probe);
        screen.FillSquare(900, 500, 64, probe.rgb);
        if (auto latency = peer.AwaitProbe(std::chrono::seconds(2))) latencies.Add(*latency, peer.ProbeSawKeyFrame());
    }
    figures.paintToDecoded = Summarise(latencies.all);
    figures.withKeyFrame = Summarise(latencies.withKeyFrame);
    figures.withoutKeyFrame = Summarise(latencies.withoutKeyFrame);
    if (static_cast<int>(latencies.all.size()) < latencySamples) {
        std::fprintf(stderr, "%d of %d painted squares were never seen decoded\n",
                     latencySamples - static_cast<int>(latencies.all.size()), latencySamples);
    }
    return figures;
}

}  // namespace vantric::bench
