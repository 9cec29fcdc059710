// The whole screen stream on a real X server: the real QuorelCapture helper captures and
// encodes, this process plays the service (sections, CaptureOp 0 and 1, the readers) and
// decodes what the recording sink receives.
#include <gtest/gtest.h>
// Xlib after gtest: its None and Bool macros clash with gtest's names.
#include <X11/Xlib.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "base/byte_io.h"
#include "common/media/packet_reassembler.h"
#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_message.h"
#include "common/pipe/pipe_names.h"
#include "common/screen/screen_layout.h"
#include "platform/sync/section.h"
#include "service/core/screen/screen_stream.h"
#include "tests/service/screen/h264_decoder.h"
#include "tests/service/screen/screen_test_support.h"
#include "tests/support/wait_until.h"
#include "tests/support/x11/picture_window.h"
#include "tests/support/x11/x_test_client.h"
#include "tests/support/x11/xvfb_display.h"

// Passed to posix_spawn so the helper inherits this process's environment.
extern char** environ;

namespace vantric::test {
namespace {

using Clock = std::chrono::steady_clock;

// Index (bx + 3·by) mod 8: neighbouring blocks differ across and down. For example, bx 2, by 1
// gives entry 5.
uint32_t BlockColour(int bx, int by) {
    static const uint32_t kColours[] = {0x2040C0, 0xE0E020, 0x20A040, 0xC02080, 0x808080, 0xF0F0F0, 0x101010, 0x40C0C0};
    return kColours[(bx + by * 3) % 8];
}

// A picture window over the capture monitor showing 8 x 8 coloured blocks.
class PatternWindow {
public:
    PatternWindow(int width, int height) : picture_(0, 0, width, height), width_(width), height_(height) { Paint(); }
    void Paint() {
        for (int by = 0; by < 8; ++by) {
            for (int bx = 0; bx < 8; ++bx)
                Fill(bx * width_ / 8, by * height_ / 8, (bx + 1) * width_ / 8 - bx * width_ / 8,
                     (by + 1) * height_ / 8 - by * height_ / 8, BlockColour(bx, by));
        }
    }
    void Fill(int x, int y, int w, int h, uint32_t rgb) { picture_.Fill(x, y, w, h, rgb); }
    RgbFrame Expected() const {
        RgbFrame frame{width_, height_, std::vector<uint8_t>(static_cast<size_t>(width_) * height_ * 3)};
        for (int y = 0; y < height_; ++y) {
            for (int x = 0; x < width_; ++x) {
                const uint32_t c = BlockColour(x * 8 / width_, y * 8 / height_);
                uint8_t* p = &frame.rgb[(static_cast<size_t>(y) * width_ + x) * 3];
                // Splits 0xRRGGBB into R, G and B bytes, the order RgbFrame stores.
                p[0] = static_cast<uint8_t>(c >> 16);
                p[1] = static_cast<uint8_t>(c >> 8);
                p[2] = static_cast<uint8_t>(c);
            }
        }
        return frame;
    }
    void NamedCursor(unsigned int shape, const char* name) {
        Display* display = picture_.display();
        const Cursor cursor = XCreateFontCursor(display, shape);
        // XFixes attaches the name to the font cursor, and XSync flushes it before the test starts
        // waiting for the helper's record.
        XFixesSetCursorName(display, cursor, name);
        XDefineCursor(display, picture_.window(), cursor);
        XSync(display, False);
    }
    void MovePointer(int x, int y) {
        // A screen of -1 means the current screen in XTest.
        XTestFakeMotionEvent(picture_.display(), -1, x, y, CurrentTime);
        XSync(picture_.display(), False);
    }

private:
    PictureWindow picture_;
    int width_;
    int height_;
};

// The real helper program, ended with SIGTERM.
class CaptureHelperChild {
public:
    // Starts the helper and waits until it accepts `endpoint`'s connection: its socket file
    // appears before it listens, so a connection is the only sign that it serves.
    explicit CaptureHelperChild(PipeEndpoint& endpoint) {
        char* argv[] = {const_cast<char*>(QUOREL_CAPTURE_EXE), nullptr};
        // On spawn failure pid_ stays -1, so running() is false and the destructor sends no
        // signal.
        if (posix_spawn(&pid_, QUOREL_CAPTURE_EXE, nullptr, nullptr, argv, environ) != 0) {
            pid_ = -1;
            return;
        }
        // Polls for up to 10 s. Success leaves the connection acquired on the endpoint the service
        // will use.
        serving_ = WaitUntil([&] { return endpoint.AcquireConnection(kCaptureServerPipe, false) != nullptr; },
                             std::chrono::seconds(10));
    }
    ~CaptureHelperChild() {
        if (pid_ > 0) {
            // waitpid reaps the child, so no zombie outlives the test.
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    // WNOHANG returns 0 only while the child has not exited. A call after it exited reaps it, and
    // later calls then return false too.
    bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
    bool serving() const { return serving_; }

private:
    pid_t pid_ = -1;
    bool serving_ = false;
};

class ScreenStreamEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        // Every test here needs the shared Xvfb display.
        ASSERT_FALSE(SharedXvfbDisplay().empty());
        // Raises the pipe's message limit to the program's own value before any pipe traffic.
        SetMaxPipeMessageSize(kProgramMaxPipeMessageSize);
        service::ScreenContext context;
        context.endpoint = &endpoint_;
        context.sink = &sink_;
        service::SetScreenContext(context);
    }
    void TearDown() override {
        {
            std::lock_guard lock(service::ScreenLock());
            service::StopScreenSource(false, false);
        }
        // Removes the monitor DefineCaptureMonitor added, even when the test failed.
        DeleteMonitors({monitorName_});
    }

    // Makes the capture monitor (monitor 0) a width x height area at the origin.
    void DefineCaptureMonitor(int width, int height) {
        // The name carries the size, for example "capture-640x360".
        monitorName_ = "capture-" + std::to_string(width) + "x" + std::to_string(height);
        ASSERT_TRUE(DefineMonitors({{monitorName_, 0, 0, width, height, true}}));
    }

    void Start(const screen::CaptureOptions& options) {
        std::lock_guard lock(service::ScreenLock());
        // The results are not checked here. Tests detect failure through missing frames.
        service::CreateScreenSource(options, kPeer);
        service::StartScreenStreaming(kPeer);
    }
    void Stop() {
        std::lock_guard lock(service::ScreenLock());
        service::StopScreenSource(true, true);
    }

    // Decodes every video unit received so far (from where the last call stopped).
    std::vector<RgbFrame> DecodeNew() {
        // decodedUnits_ survives calls, so each unit goes to the decoder exactly once and in
        // order. The decoder's state carries over between calls.
        const auto units = sink_.Units(service::kPrefixVideo);
        std::vector<RgbFrame> frames;
        for (; decodedUnits_ < units.size(); ++decodedUnits_)
            if (auto frame = decoder_.Decode(units[decodedUnits_])) frames.push_back(std::move(*frame));
        return frames;
    }
    // Waits for a decoded frame that satisfies `good`.
    template <typename Pred>
    std::optional<RgbFrame> WaitForFrame(Pred good, int timeoutMs) {
        // Polls every 20 ms. Frames that fail `good` are consumed and not seen again.
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < deadline) {
            for (auto& frame : DecodeNew()) {
                if (good(frame)) return frame;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }
    std::optional<std::vector<uint8_t>> WaitForCursor(const std::function<bool(const std::vector<uint8_t>&)>& good,
                                                      uint8_t prefix, int timeoutMs) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < deadline) {
            // Rescans every record received so far, so a record that arrived before the call also
            // matches.
            for (const auto& record : sink_.Units(prefix))
                if (good(record)) return record;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }

    static constexpr uint64_t kPeer = 5;
    std::string monitorName_;
    PipeEndpoint endpoint_{kServicePipe, kCaptureServerPipe, PipeVariant::Service};
    RecordingSink sink_;
    H264Decoder decoder_;
    size_t decodedUnits_ = 0;
};

TEST_F(ScreenStreamEndToEnd, PatternRedRegionCursorAndStop) {
    constexpr int kWidth = 640;
    constexpr int kHeight = 360;
    DefineCaptureMonitor(kWidth, kHeight);
    PatternWindow pattern(kWidth, kHeight);
    pattern.MovePointer(100, 100);
    CaptureHelperChild helper(endpoint_);
    ASSERT_TRUE(helper.serving()) << "the helper does not serve its pipe";
    screen::CaptureOptions options;
    options.StandardCursorIds = 1;
    Start(options);

    const RgbFrame expected = pattern.Expected();
    // The first frame at the monitor's full size. Frames of any other size are skipped.
    auto first = WaitForFrame([&](const RgbFrame& f) { return f.width == kWidth && f.height == kHeight; }, 10000);
    ASSERT_TRUE(first) << "no decodable frame of the monitor's size";
    // The frame must be within 30 dB PSNR of the computed pattern.
    EXPECT_GT(Psnr(*first, expected), 30.0);

    // A 120 × 80 red box at (400, 40). Pixel (460, 80) below is its centre.
    pattern.Fill(400, 40, 120, 80, 0xFF0000);
    const auto red = WaitForFrame(
        [](const RgbFrame& f) {
            const uint8_t* p = f.At(460, 80);
            return p[0] > 200 && p[1] < 60 && p[2] < 60;
        },
        5000);
    EXPECT_TRUE(red) << "the red region never appeared";

    // The first shape is published one second after the start; then a named cursor over
    // the window gives the standard identifier, and a move gives a 12-byte position record.
    pattern.NamedCursor(XC_xterm, "xterm");
    const auto shape =
        WaitForCursor([](const std::vector<uint8_t>& r) { return r.size() == 16 && r[14] == 0x7F && r[15] == 0x01; },
                      service::kPrefixCursor, 5000);
    EXPECT_TRUE(shape) << "no form-A record for the I-beam";
    pattern.MovePointer(320, 90);
    const auto moved = WaitForCursor(
        [](const std::vector<uint8_t>& r) {
            if (r.size() != 12) return false;
            // Reads little-endian floats at offsets 4 and 8. They must equal the pointer divided
            // by the monitor size: 320/640 = 0.5 and 90/360 = 0.25.
            const float x = std::bit_cast<float>(ByteReader(r.data() + 4, 4).U32Le());
            const float y = std::bit_cast<float>(ByteReader(r.data() + 8, 4).U32Le());
            return x == 320.0f / kWidth && y == 90.0f / kHeight && r[3] == 1;
        },
        service::kPrefixCursor, 5000);
    EXPECT_TRUE(moved) << "no position record after the pointer moved";

    Stop();
    // Once Stop returns, both sections are gone, while the helper keeps running.
    EXPECT_FALSE(platform::Section::Open(screen::kEncodingSectionName));
    EXPECT_FALSE(platform::Section::Open(screen::kCursorSectionName));
    EXPECT_TRUE(helper.running());
}

// Mean size of the video units completed from message `from` on.
double MeanUnitSize(const std::vector<std::vector<uint8_t>>& messages, size_t from) {
    // A fresh reassembler starts at message `from`. The first byte of each message is the prefix
    // and is skipped. Only pushes that complete a unit are counted, and the result is 0 when none
    // complete.
    PacketReassembler reassembler;
    uint64_t bytes = 0;
    uint64_t units = 0;
    for (size_t i = from; i < messages.size(); ++i) {
        const uint8_t* unit = nullptr;
        size_t length = 0;
        if (reassembler.Push(messages[i].data() + 1, messages[i].size() - 1, unit, length) !=
            PacketReassembler::kUnitReady)
            continue;
        bytes += length;
        ++units;
    }
    return units == 0 ? 0.0 : static_cast<double>(bytes) / static_cast<double>(units);
}

TEST_F(ScreenStreamEndToEnd, ASlowLinkLowersTheEncodersBitrate) {
    // 1280 x 720 asks for 5 Mbit/s; noise on every frame spends all of it.
    constexpr int kWidth = 1280;
    constexpr int kHeight = 720;
    DefineCaptureMonitor(kWidth, kHeight);
    PictureWindow picture(0, 0, kWidth, kHeight);
    // Four images of width × height × 4 bytes, from a fixed seed so each run is the same.
    std::vector<std::vector<uint8_t>> noise(4, std::vector<uint8_t>(static_cast<size_t>(kWidth) * kHeight * 4));
    std::mt19937 random(3);
    for (auto& image : noise) {
        for (auto& byte : image) byte = static_cast<uint8_t>(random());
    }
    CaptureHelperChild helper(endpoint_);
    ASSERT_TRUE(helper.serving()) << "the helper does not serve its pipe";
    // Stopped and joined however the test ends.
    std::jthread painter([&](std::stop_token stop) {
        // Cycles through the images, about one every 33 ms, so every frame changes.
        for (size_t t = 0; !stop.stop_requested(); ++t) {
            picture.Show(noise[t % noise.size()]);
            std::this_thread::sleep_for(std::chrono::milliseconds(33));
        }
    });
    Start({});

    // Two seconds over a fast link, then the link carries 1 Mbit/s.
    ASSERT_TRUE(sink_.WaitForMessages(service::kPrefixVideo, 1, std::chrono::seconds(10)));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // Measured over the fast link, from the first message on.
    const double fastUnit = MeanUnitSize(sink_.Messages(service::kPrefixVideo), 0);
    // 125000 bytes a second, which is 1 Mbit/s.
    sink_.SetLinkRate(1000000 / 8);
    // The limit follows the link within a few windows; the units after it are measured.
    std::this_thread::sleep_for(std::chrono::seconds(4));
    // Units are counted from this index on, after the limit has had 4 s to follow the link.
    const size_t slowStart = sink_.Messages(service::kPrefixVideo).size();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const auto messages = sink_.Messages(service::kPrefixVideo);
    painter.request_stop();
    painter.join();
    // Taken after the painter has stopped, from the snapshot made before it.
    const double slowUnit = MeanUnitSize(messages, slowStart);
    Stop();
    ASSERT_GT(fastUnit, 0.0);
    ASSERT_GT(slowUnit, 0.0) << "no unit came over the slow link";
    // 5 Mbit/s at 30 frames a second is about 21 KB a unit; the slow link's limit (at most
    // 1 Mbit/s) about 4 KB.
    EXPECT_LT(slowUnit, fastUnit * 0.4) << "fast " << fastUnit << " B, slow " << slowUnit << " B";
    EXPECT_TRUE(helper.running());
}

struct SizeCase {
    int width;
    int height;
    // Zero asks for no particular size.
    int32_t requestedWidth;
    int32_t requestedHeight;
    // Zero here means no video is expected.
    int expectedWidth;
    int expectedHeight;
};

class ScreenStreamSizes : public ScreenStreamEndToEnd, public testing::WithParamInterface<SizeCase> {};

TEST_P(ScreenStreamSizes, OddAndTinySizesEncodeWithinTheMapping) {
    const SizeCase& c = GetParam();
    DefineCaptureMonitor(c.width, c.height);
    PatternWindow pattern(c.width, c.height);
    CaptureHelperChild helper(endpoint_);
    ASSERT_TRUE(helper.serving()) << "the helper does not serve its pipe";
    screen::CaptureOptions options;
    options.RequestedWidth = c.requestedWidth;
    options.RequestedHeight = c.requestedHeight;
    Start(options);
    if (c.expectedWidth == 0) {
        // Nothing can be encoded: no video, and the helper stays up.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        EXPECT_TRUE(sink_.Messages(service::kPrefixVideo).empty());
    } else {
        const auto frame = WaitForFrame(
            [&](const RgbFrame& f) { return f.width == c.expectedWidth && f.height == c.expectedHeight; }, 10000);
        EXPECT_TRUE(frame) << "no frame of " << c.expectedWidth << "x" << c.expectedHeight;
    }
    Stop();
    EXPECT_TRUE(helper.running());
}

// 641×359 must decode as 640×358, and 1×1 must give no video. 999×563 with a requested 320×180
// must decode as 318×180.
INSTANTIATE_TEST_SUITE_P(Table, ScreenStreamSizes,
                         testing::Values(SizeCase{641, 359, 0, 0, 640, 358}, SizeCase{1, 1, 0, 0, 0, 0},
                                         SizeCase{999, 563, 320, 180, 318, 180}));

}  // namespace
}  // namespace vantric::test
