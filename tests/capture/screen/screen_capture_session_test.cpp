// The capture session against a real X server and the built libmediapack.so.
// gtest comes before the X headers, whose macros (None, Bool, ...) it would trip over.
#include <gtest/gtest.h>

#include "capture/screen/screen_capture_session.h"

#include <X11/Xlib.h>

#include <chrono>
#include <optional>
#include <thread>

#include "common/screen/screen_layout.h"
#include "common/screen/shared_buffer.h"
#include "tests/support/child_process.h"
#include "tests/support/x11/xvfb_display.h"

namespace vantric::capture {
namespace {

using Clock = std::chrono::steady_clock;

struct Sections {
    Sections()
        : encoding(screen::SharedBuffer::Create(screen::EncodingBufferNames())),
          cursor(screen::SharedBuffer::Create(screen::CursorBufferNames())) {}
    ~Sections() {
        screen::SharedBuffer::Unlink(screen::EncodingBufferNames());
        screen::SharedBuffer::Unlink(screen::CursorBufferNames());
    }
    // Units taken out until none came for `quiet` after the first one, or the deadline (a
    // slow encoder start is not silence).
    int TakeUntilQuiet(std::chrono::milliseconds quiet, std::chrono::seconds deadline) {
        int units = 0;
        auto lastUnit = Clock::now();
        const auto end = Clock::now() + deadline;
        while (Clock::now() < end && (units == 0 || Clock::now() - lastUnit < quiet)) {
            if (encoding->WaitForData(50) != platform::WaitStatus::Signalled) continue;
            if (encoding->Take([](std::span<const uint8_t>) {}) == screen::TakeResult::Taken) {
                ++units;
                lastUnit = Clock::now();
            }
        }
        return units;
    }
    std::optional<screen::SharedBuffer> encoding;
    std::optional<screen::SharedBuffer> cursor;
};

ScreenSessionSettings SettingsFor(const std::string& display, const test::TempDir& dir) {
    ScreenSessionSettings settings;
    settings.libraryFolder = MEDIAPACK_LIBRARY_DIR;
    settings.displayName = display;
    settings.displayModeRecordPath = dir.path() + "/display-mode-restore";
    return settings;
}

TEST(ScreenCaptureSession, AChangeIsEncodedAgainWhileStillThenNothingIsSent) {
    test::PrivateXvfb xvfb({}, "320x240x24");
    ASSERT_FALSE(xvfb.name().empty());
    Sections sections;
    ASSERT_TRUE(sections.encoding && sections.cursor);
    test::TempDir dir;
    screen::CaptureOptions options;
    options.FrameRate = 30;
    ScreenCaptureSession session(options, ScreenRect{0, 0, 320, 240}, SettingsFor(xvfb.name(), dir));
    session.StartCapture();
    // The first picture and its refinement, then silence.
    EXPECT_GE(sections.TakeUntilQuiet(std::chrono::milliseconds(1500), std::chrono::seconds(30)), 1);

    Display* display = XOpenDisplay(xvfb.name().c_str());
    ASSERT_NE(display, nullptr);
    GC gc = XCreateGC(display, DefaultRootWindow(display), 0, nullptr);
    XSetForeground(display, gc, 0xFF8000);
    XFillRectangle(display, DefaultRootWindow(display), gc, 40, 40, 100, 60);
    XSync(display, False);
    // One change: its frame and the refinements of the still picture that follows.
    EXPECT_GE(sections.TakeUntilQuiet(std::chrono::milliseconds(1500), std::chrono::seconds(30)), 10);
    // Nothing more while the screen stays still.
    EXPECT_EQ(sections.TakeUntilQuiet(std::chrono::milliseconds(1000), std::chrono::seconds(1)), 0);
    XFreeGC(display, gc);
    XCloseDisplay(display);
    session.Stop();
}

TEST(ScreenCaptureSession, ASizeX264RefusesIsReportedWithAnEmptyUnit) {
    // x264 takes no picture wider than 16384 pixels.
    test::PrivateXvfb xvfb({}, "16400x64x24");
    ASSERT_FALSE(xvfb.name().empty());
    Sections sections;
    ASSERT_TRUE(sections.encoding && sections.cursor);
    test::TempDir dir;
    screen::CaptureOptions options;
    options.FrameRate = 30;
    ScreenCaptureSession session(options, ScreenRect{0, 0, 16400, 64}, SettingsFor(xvfb.name(), dir));
    ASSERT_FALSE(session.idle());
    session.StartCapture();

    ASSERT_EQ(sections.encoding->WaitForData(20000), platform::WaitStatus::Signalled) << "the failure was not reported";
    std::optional<size_t> length;
    EXPECT_EQ(sections.encoding->Take([&](std::span<const uint8_t> unit) { length = unit.size(); }),
              screen::TakeResult::Taken);
    EXPECT_EQ(length, 0u);
    session.Stop();
}

}  // namespace
}  // namespace vantric::capture
