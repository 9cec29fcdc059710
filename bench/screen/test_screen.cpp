/*
 * Builds the bench's pictures in memory and puts them on the X window. The constructor renders the
 * desktop-like frames and text pages once as BGRA buffers, so showing one later only hands a ready
 * buffer to the PictureWindow. The text line and the frame with a square are composed on each call
 * into the members line_ and composed_, which stay alive while the window or XImage reads them.
 */
#include "bench/screen/test_screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace vantric::bench {
namespace {

// A text-like page with a light window on it; `shift` moves both, so that every pixel of
// consecutive frames differs.
std::vector<uint8_t> DesktopFrame(int shift) {
    std::vector<uint8_t> frame(static_cast<size_t>(kWidth) * kHeight * 4);
    uint8_t* p = frame.data();
    // The window moves 37 pixels right and 21 down per shift. At shift 7 it spans x 459 to 1259
    // and y 297 to 797, still on screen.
    const int wx = 200 + shift * 37;
    const int wy = 150 + shift * 21;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x, p += 4) {
            const bool window = x >= wx && x < wx + 800 && y >= wy && y < wy + 500;
            const int gx = x + shift * 5;
            // The glyph pattern repeats every 24 rows with ink in the top 16 and moves 5 pixels
            // per shift.
            const bool glyph = ((gx / 3) * 7 + (y / 4) * 13) % 11 < 3 && (y % 24) < 16;
            const uint8_t base = window ? 230 : static_cast<uint8_t>(40 + shift * 9);
            const uint8_t ink = glyph ? (window ? 20 : 200) : base;
            p[0] = ink;
            // Outside the window, green and blue get gradients that can wrap past 255 through the
            // uint8_t cast.
            p[1] = static_cast<uint8_t>(window ? ink : ink + (y >> 4));
            p[2] = static_cast<uint8_t>(window ? ink : ink + ((x + shift * 11) >> 5));
            p[3] = 255;
        }
    }
    return frame;
}

// Scrambles the bits of h so neighbouring seeds give unrelated values; TextInk chains it to pick
// line lengths and glyph shapes.
uint32_t Mix(uint32_t h) {
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h;
}

constexpr int kMargin = 40;
// The changing line: the 27th of the page, full width between the margins.
constexpr int kLineX = kMargin;
constexpr int kLineY = kMargin + 26 * 18;
constexpr int kLineWidth = kWidth - 2 * kMargin;
constexpr int kLineHeight = 18;
constexpr int kMarkerSize = 12;

// Whether the text pixel (x, y) of a page, counted from the page's margin, is ink: small
// dark glyphs in 8x18-pixel cells, ragged lines, blank lines between paragraphs; `seed`
// picks the text.
bool TextInk(uint32_t seed, int x, int y, int right) {
    const int column = x / 8, line = y / 18;
    const int gx = x % 8, gy = y % 18;
    const uint32_t lineSeed = seed * 104729u + static_cast<uint32_t>(line) * 7919u;
    // Every line with line % 6 == 5 is blank; the others run 60 to 229 cells.
    const int lineLength = line % 6 == 5 ? 0 : 60 + static_cast<int>(Mix(lineSeed) % 170);
    const uint32_t glyph = Mix(lineSeed + static_cast<uint32_t>(column) * 31u);
    const bool inText = x < right && column < lineLength && glyph % 6 != 0;
    // Ink lies only in a 6 by 10 area of each cell (gx below 6, gy 4 to 13), where about one pixel
    // in four is set.
    return inText && gx < 6 && gy >= 4 && gy < 14 &&
           (Mix(glyph + static_cast<uint32_t>(gx) * 13u + static_cast<uint32_t>(gy) * 131u) & 3) == 0;
}

// Lines of text on white: every page shows different text.
std::vector<uint8_t> TextPage(int page) {
    std::vector<uint8_t> frame(static_cast<size_t>(kWidth) * kHeight * 4);
    uint8_t* p = frame.data();
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x, p += 4) {
            const bool inPage = x >= kMargin && y >= kMargin && y < kHeight - kMargin;
            const bool ink =
                inPage && TextInk(static_cast<uint32_t>(page), x - kMargin, y - kMargin, kWidth - 2 * kMargin);
            const uint8_t v = ink ? 25 : 250;
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
        }
    }
    return frame;
}

}  // namespace

TestScreen::TestScreen() : window_(0, 0, kWidth, kHeight) {
    for (int f = 0; f < kFrameCount; ++f) frames_.push_back(DesktopFrame(f));
    for (int page = 0; page < kTextPageCount; ++page) textPages_.push_back(TextPage(page));
}

// Indices wrap, so any non-negative index picks a stored frame.
void TestScreen::ShowFrame(int index) { window_.Show(frames_[static_cast<size_t>(index % kFrameCount)]); }

void TestScreen::ShowTextPage(int index) { window_.Show(textPages_[static_cast<size_t>(index % kTextPageCount)]); }

void TestScreen::ShowTextLine(int index, uint32_t rgb) {
    line_.resize(static_cast<size_t>(kLineWidth) * kLineHeight * 4);
    uint8_t* p = line_.data();
    // A line of a page of its own, whose text is seeded by the index.
    const uint32_t seed = 1000u + static_cast<uint32_t>(index);
    // The marker is centred vertically: (18 - 12) / 2 = 3 rows from the top.
    const int markerTop = (kLineHeight - kMarkerSize) / 2;
    for (int y = 0; y < kLineHeight; ++y) {
        for (int x = 0; x < kLineWidth; ++x, p += 4) {
            if (x < kMarkerSize && y >= markerTop && y < markerTop + kMarkerSize) {
                p[0] = static_cast<uint8_t>(rgb);
                p[1] = static_cast<uint8_t>(rgb >> 8);
                p[2] = static_cast<uint8_t>(rgb >> 16);
            } else {
                p[0] = p[1] = p[2] = TextInk(seed, x, y, kLineWidth) ? 25 : 250;
            }
            p[3] = 255;
        }
    }
    Display* display = window_.display();
    // Depth 24 in 32-bit units with stride kLineWidth * 4 describes line_ as it lies, and
    // XCreateImage points at it instead of copying.
    XImage* image = XCreateImage(display, DefaultVisual(display, DefaultScreen(display)), 24, ZPixmap, 0,
                                 reinterpret_cast<char*>(line_.data()), kLineWidth, kLineHeight, 32, kLineWidth * 4);
    XPutImage(display, window_.window(), DefaultGC(display, DefaultScreen(display)), image, 0, 0, kLineX, kLineY,
              kLineWidth, kLineHeight);
    XSync(display, False);
    // The pixels stay line_'s.
    image->data = nullptr;
    // Clearing data first stops XDestroyImage from freeing line_'s buffer.
    XDestroyImage(image);
}

// The marker's centre is (40 + 6, 508 + 9) = (46, 517).
TestScreen::Point TestScreen::TextLineMarker() { return {kLineX + kMarkerSize / 2, kLineY + kLineHeight / 2}; }

void TestScreen::FillSquare(int x, int y, int size, uint32_t rgb) { window_.Fill(x, y, size, size, rgb); }

void TestScreen::ShowFrameWithSquare(int index, int x, int y, int size, uint32_t rgb) {
    composed_ = frames_[static_cast<size_t>(index % kFrameCount)];
    const uint8_t pixel[4] = {static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8),
                              static_cast<uint8_t>(rgb >> 16), 255};
    // Rows and columns are clipped to the screen, so a square partly off it draws only its visible
    // part.
    for (int row = std::max(y, 0); row < std::min(y + size, kHeight); ++row) {
        for (int column = std::max(x, 0); column < std::min(x + size, kWidth); ++column) {
            std::copy(pixel, pixel + 4, composed_.begin() + (static_cast<ptrdiff_t>(row) * kWidth + column) * 4);
        }
    }
    window_.Show(composed_);
}

}  // namespace vantric::bench
