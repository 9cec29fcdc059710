// The bench's picture on the X display: an override-redirect window over the 1920x1080
// capture monitor that shows desktop-like frames (every pixel changes from one to the
// next), pages of small dark text on white, one line of text changing on such a page, or
// small solid squares.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/x11/picture_window.h"

namespace vantric::bench {

inline constexpr int kWidth = 1920;
inline constexpr int kHeight = 1080;

class TestScreen {
public:
    static constexpr int kFrameCount = 8;
    static constexpr int kTextPageCount = 4;

    TestScreen();

    // Shows desktop-like frame `index % kFrameCount` over the whole window and waits until
    // the server has drawn it.
    void ShowFrame(int index);
    // Shows text page `index % kTextPageCount` and waits until the server has drawn it.
    void ShowTextPage(int index);
    // Draws text line `index` (each index its own text) over one line of the text page, a
    // square of `rgb` at its start, and waits until the server has drawn it. Only the line's
    // rectangle is drawn.
    void ShowTextLine(int index, uint32_t rgb);
    struct Point {
        int x;
        int y;
    };
    // The middle of the text line's square.
    static Point TextLineMarker();
    // The BGRA pixels of that page, as ShowTextPage draws them.
    const std::vector<uint8_t>& TextPagePixels(int index) const {
        return textPages_[static_cast<size_t>(index % kTextPageCount)];
    }
    // Fills a square and waits until the server has drawn it.
    void FillSquare(int x, int y, int size, uint32_t rgb);
    // Shows desktop-like frame `index % kFrameCount` with a square on it in one drawing, as a
    // double-buffered program presents its window: the screen never holds the frame without
    // the square. Waits until the server has drawn it.
    void ShowFrameWithSquare(int index, int x, int y, int size, uint32_t rgb);

private:
    test::PictureWindow window_;
    std::vector<std::vector<uint8_t>> frames_;
    std::vector<std::vector<uint8_t>> textPages_;
    std::vector<uint8_t> composed_;
    std::vector<uint8_t> line_;
};

}  // namespace vantric::bench
