// The bench's picture on the X display: an override-redirect window over the 1920x1080
// capture monitor that shows desktop-like frames (every pixel changes from one to the
// next) or small solid squares.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <vector>

namespace vantric::bench {

inline constexpr int kWidth = 1920;
inline constexpr int kHeight = 1080;

class TestScreen {
public:
    static constexpr int kFrameCount = 8;

    TestScreen();
    ~TestScreen();
    TestScreen(const TestScreen&) = delete;
    TestScreen& operator=(const TestScreen&) = delete;

    // Shows desktop-like frame `index % kFrameCount` over the whole window and waits until
    // the server has drawn it.
    void ShowFrame(int index);
    // Fills a square and waits until the server has drawn it.
    void FillSquare(int x, int y, int size, uint32_t rgb);

private:
    Display* display_ = nullptr;
    Window window_ = 0;
    GC gc_ = nullptr;
    std::vector<std::vector<uint8_t>> frames_;
    XImage* image_ = nullptr;
};

}  // namespace vantric::bench
