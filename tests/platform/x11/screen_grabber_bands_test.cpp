// After its first whole copy the screen grabber copies only the bands that hold drawn rows,
// and its picture is still the screen's: the same bytes as a whole copy by a new grabber.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>
#include <vector>

#include "platform/x11/screen_grabber.h"
#include "tests/support/x11/xvfb_display.h"

namespace vantric::test {
namespace {

using platform::x11::ScreenChange;
using platform::x11::ScreenGrabber;

struct Rect {
    int x, y, width, height;
};

void Fill(Display* display, const std::vector<Rect>& rects, unsigned long colour) {
    const Window root = DefaultRootWindow(display);
    GC gc = XCreateGC(display, root, 0, nullptr);
    XSetForeground(display, gc, colour);
    // One request per rectangle: the server reports a request's damage as one bounding box.
    for (const Rect& r : rects) {
        XFillRectangle(display, root, gc, r.x, r.y, static_cast<unsigned>(r.width), static_cast<unsigned>(r.height));
        XFlush(display);
    }
    XFreeGC(display, gc);
    XSync(display, False);
}

std::vector<uint8_t> Rows(const ScreenGrabber& grabber) {
    std::vector<uint8_t> rows;
    const size_t rowBytes = static_cast<size_t>(grabber.width()) * 4;
    for (int y = 0; y < grabber.height(); ++y) {
        const uint8_t* row = grabber.pixels() + static_cast<size_t>(grabber.stride()) * y;
        rows.insert(rows.end(), row, row + rowBytes);
    }
    return rows;
}

// The screen as one whole copy on the test's own connection.
std::vector<uint8_t> ScreenRows(Display* display, int width, int height) {
    XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    std::vector<uint8_t> rows;
    if (!image) return rows;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row =
            reinterpret_cast<const uint8_t*>(image->data) + static_cast<size_t>(image->bytes_per_line) * y;
        rows.insert(rows.end(), row, row + static_cast<size_t>(width) * 4);
    }
    XDestroyImage(image);
    return rows;
}

// With MIT-SHM the bands are read into the shared image; without it through XGetSubImage.
class ScreenGrabberBands : public testing::TestWithParam<bool> {};

TEST_P(ScreenGrabberBands, OnlyDrawnBandsAreCopiedAndThePictureStaysWhole) {
    const bool sharedMemory = GetParam();
    struct Case {
        const char* name;
        std::vector<Rect> drawn;
        std::vector<int32_t> copied;
    } cases[] = {
        {"one band", {{10, 50, 40, 6}}, {48, 64}},
        {"two bands apart", {{0, 0, 320, 2}, {100, 230, 30, 10}}, {0, 16, 224, 240}},
        {"across a band boundary", {{5, 30, 10, 4}}, {16, 48}},
        {"whole screen", {{0, 0, 320, 240}}, {0, 240}},
    };
    PrivateXvfb server({}, "320x240x24",
                       sharedMemory ? std::vector<std::string>{} : std::vector<std::string>{"-extension", "MIT-SHM"});
    ASSERT_FALSE(server.name().empty());
    Display* display = XOpenDisplay(server.name().c_str());
    ASSERT_NE(display, nullptr);
    std::string error;
    auto grabber = ScreenGrabber::Open(server.name(), 0, error);
    ASSERT_NE(grabber, nullptr) << error;
    ASSERT_TRUE(grabber->watchesDamage());
    ASSERT_EQ(grabber->usesSharedMemory(), sharedMemory);
    ASSERT_TRUE(grabber->Grab());
    EXPECT_EQ(std::vector<int32_t>(grabber->copiedRows().begin(), grabber->copiedRows().end()),
              (std::vector<int32_t>{0, 240}));
    // Xvfb damages its whole root once after a client starts watching it; a first drawing of
    // the whole screen takes that damage with it.
    Fill(display, {{0, 0, 320, 240}}, 0x808080);
    ASSERT_EQ(grabber->WaitForChange(10000), ScreenChange::Damaged);
    ASSERT_TRUE(grabber->Grab());
    unsigned long colour = 0x102030;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        colour += 0x203040;
        Fill(display, c.drawn, colour);
        ASSERT_EQ(grabber->WaitForChange(10000), ScreenChange::Damaged);
        ASSERT_TRUE(grabber->Grab());
        EXPECT_EQ(std::vector<int32_t>(grabber->copiedRows().begin(), grabber->copiedRows().end()), c.copied);
        EXPECT_TRUE(Rows(*grabber) == ScreenRows(display, 320, 240));
    }
    XCloseDisplay(display);
}

INSTANTIATE_TEST_SUITE_P(Copies, ScreenGrabberBands, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "SharedMemory" : "GetSubImage";
                         });

}  // namespace
}  // namespace vantric::test
