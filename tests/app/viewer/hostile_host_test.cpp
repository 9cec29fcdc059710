// Messages a hostile host could send, through the real session (and its overlay drawn
// without a window): cursor pictures are bounded by their PNG header before anything
// decodes them, and monitor rectangles far out of range are left out before any arithmetic.
#include <gtest/gtest.h>

#include <array>

#include "app/viewer/host_answers.h"
#include "app/viewer/viewer_session.h"
#include "base/byte_io.h"
#include "tests/app/viewer/overlay_harness.h"
#include "tests/app/viewer/test_viewer_app.h"

namespace vantric::viewer {
namespace {

using Bytes = std::vector<uint8_t>;

// The start of a PNG: signature and an IHDR chunk of that size (the rest is not needed to
// read the size).
Bytes PngHeader(uint32_t width, uint32_t height) {
    Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    ByteWriter w(out);
    w.U32Be(width);
    w.U32Be(height);
    out.insert(out.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});
    return out;
}

// A cursor message: one whole media packet holding a visible picture cursor record.
Bytes CursorMessage(const Bytes& image) {
    Bytes record(24, 0);
    record[3] = 1;  // visible
    record.insert(record.end(), image.begin(), image.end());
    Bytes message{13, 0, 1, 0};
    message.insert(message.end(), record.begin(), record.end());
    return message;
}

class HostileHostTest : public ::testing::Test {
protected:
    HostileHostTest() {
        host_.ipv4 = htonl(INADDR_LOOPBACK);
        ClientOptions options;
        options.libraryFolder = "/nonexistent-folder";
        session_ = std::make_unique<ViewerSession>(app_, &host_, nullptr, options);
    }
    void Receive(const Bytes& message) {
        session_->OnPeerMessage(message[0], std::span<const uint8_t>(message).subspan(1));
    }

    test::TestViewerApp app_;
    LanHostRecord host_;
    std::unique_ptr<ViewerSession> session_;
};

TEST_F(HostileHostTest, CursorPicturesAreTakenOnlyWhenTheirPngHeaderNamesAtMost256x256) {
    struct Case {
        const char* name;
        Bytes image;
        bool taken;
    };
    Bytes notPng = PngHeader(32, 32);
    notPng[1] = 'J';
    Bytes wrongChunk = PngHeader(32, 32);
    wrongChunk[12] = 'X';
    Bytes cut = PngHeader(32, 32);
    cut.resize(20);
    const Case cases[] = {
        {"32x32", PngHeader(32, 32), true},
        {"256x256", PngHeader(256, 256), true},
        {"8000x8000", PngHeader(8000, 8000), false},
        {"257 wide", PngHeader(257, 16), false},
        {"257 high", PngHeader(16, 257), false},
        {"no pixels", PngHeader(0, 16), false},
        {"4 billion wide", PngHeader(0xFFFFFFFF, 1), false},
        {"not a PNG", notPng, false},
        {"no IHDR first", wrongChunk, false},
        {"cut inside the header", cut, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Receive(CursorMessage(c.image));
        const std::optional<CursorRequest> request = session_->TakeCursorRequest();
        EXPECT_EQ(request.has_value(), c.taken);
        if (request) EXPECT_EQ(request->png, c.image);
        EXPECT_FALSE(session_->cursorHidden) << "the visibility is still taken";
    }
}

TEST_F(HostileHostTest, MonitorRectanglesFarOutOfRangeAreLeftOutBeforeAnyArithmetic) {
    const int32_t kMin = INT32_MIN;
    const int32_t kMax = INT32_MAX;
    const std::vector<std::array<int32_t, 4>> rectangles = {
        {0, 0, 1920, 1080},            // kept
        {kMin, kMin, kMax, kMax},      // the whole range
        {kMax - 10, 0, kMax, 100},     // at the far right
        {-100, kMin, 100, kMin + 10},  // at the top
        {100, 100, 50, 200},           // inverted
        {1920, 0, 3200, 720},          // kept
    };
    Bytes message{1, 5, static_cast<uint8_t>(rectangles.size())};
    ByteWriter w(message);
    for (size_t i = 0; i < rectangles.size(); ++i) {
        w.U32Be(static_cast<uint32_t>(i));
        w.U32Be(1);
        for (int32_t v : rectangles[i]) w.U32Be(static_cast<uint32_t>(v));
    }
    Receive(message);
    const std::vector<MonitorRecord> monitors = session_->monitors();
    ASSERT_EQ(monitors.size(), 2u);
    EXPECT_EQ(monitors[0].index, 0u);
    EXPECT_EQ(monitors[1].index, 5u);
    EXPECT_EQ(session_->desktop(), (DesktopRect{0, 0, 3200, 1080}));

    // The monitor window and the pointer mapping work on what was kept.
    Receive({1, 6, 5});
    session_->monitorWindowOpen = true;
    test::OverlayHarness overlay(*session_, OverlayTexts::From(app_));
    overlay.Frame();
    overlay.Frame();
    EXPECT_TRUE(MapPointer(50, 50, {0, 0, 100, 100}, session_->currentMonitor(), session_->desktop()));
}

}  // namespace
}  // namespace vantric::viewer
