// A picture on the X display for capture tests and benchmarks: an override-redirect window
// (no window manager moves it) over a screen area, painted with solid rectangles or whole
// BGRA images. Every paint is drawn by the server before the call returns.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vantric::test {

class PictureWindow {
public:
    // Mapped and raised over (x, y, width, height) on the display named (empty: $DISPLAY);
    // throws std::runtime_error when the display cannot be opened.
    PictureWindow(int x, int y, int width, int height, const std::string& displayName = {});
    ~PictureWindow();
    PictureWindow(const PictureWindow&) = delete;
    PictureWindow& operator=(const PictureWindow&) = delete;

    // Fills a rectangle of the window with a 0xRRGGBB colour.
    void Fill(int x, int y, int width, int height, uint32_t rgb);
    // Shows width x height BGRA pixels over the whole window.
    void Show(const std::vector<uint8_t>& bgra);

    Display* display() const { return display_; }
    Window window() const { return window_; }

private:
    int width_;
    int height_;
    Display* display_ = nullptr;
    Window window_ = 0;
    GC gc_ = nullptr;
};

}  // namespace vantric::test
