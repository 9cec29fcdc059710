#include "bench/screen/test_screen.h"

#include <algorithm>

namespace vantric::bench {
namespace {

// A text-like page with a light window on it; `shift` moves both, so that every pixel of
// consecutive frames differs.
std::vector<uint8_t> DesktopFrame(int shift) {
    std::vector<uint8_t> frame(static_cast<size_t>(kWidth) * kHeight * 4);
    uint8_t* p = frame.data();
    const int wx = 200 + shift * 37;
    const int wy = 150 + shift * 21;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x, p += 4) {
            const bool window = x >= wx && x < wx + 800 && y >= wy && y < wy + 500;
            const int gx = x + shift * 5;
            const bool glyph = ((gx / 3) * 7 + (y / 4) * 13) % 11 < 3 && (y % 24) < 16;
            const uint8_t base = window ? 230 : static_cast<uint8_t>(40 + shift * 9);
            const uint8_t ink = glyph ? (window ? 20 : 200) : base;
            p[0] = ink;
            p[1] = static_cast<uint8_t>(window ? ink : ink + (y >> 4));
            p[2] = static_cast<uint8_t>(window ? ink : ink + ((x + shift * 11) >> 5));
            p[3] = 255;
        }
    }
    return frame;
}

uint32_t Mix(uint32_t h) {
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h;
}

// Lines of small dark glyphs on white (8x18-pixel cells, ragged lines, blank lines between
// paragraphs): every page shows different text.
std::vector<uint8_t> TextPage(int page) {
    constexpr int kMargin = 40;
    std::vector<uint8_t> frame(static_cast<size_t>(kWidth) * kHeight * 4);
    uint8_t* p = frame.data();
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x, p += 4) {
            const int column = (x - kMargin) / 8, line = (y - kMargin) / 18;
            const int gx = (x - kMargin) % 8, gy = (y - kMargin) % 18;
            const uint32_t seed = static_cast<uint32_t>(page) * 104729u + static_cast<uint32_t>(line) * 7919u;
            const int lineLength = line % 6 == 5 ? 0 : 60 + static_cast<int>(Mix(seed) % 170);
            const uint32_t glyph = Mix(seed + static_cast<uint32_t>(column) * 31u);
            const bool inText = x >= kMargin && y >= kMargin && x < kWidth - kMargin && y < kHeight - kMargin &&
                                column < lineLength && glyph % 6 != 0;
            const bool ink = inText && gx < 6 && gy >= 4 && gy < 14 &&
                             (Mix(glyph + static_cast<uint32_t>(gx) * 13u + static_cast<uint32_t>(gy) * 131u) & 3) == 0;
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

void TestScreen::ShowFrame(int index) { window_.Show(frames_[static_cast<size_t>(index % kFrameCount)]); }

void TestScreen::ShowTextPage(int index) { window_.Show(textPages_[static_cast<size_t>(index % kTextPageCount)]); }

void TestScreen::FillSquare(int x, int y, int size, uint32_t rgb) { window_.Fill(x, y, size, size, rgb); }

void TestScreen::ShowFrameWithSquare(int index, int x, int y, int size, uint32_t rgb) {
    composed_ = frames_[static_cast<size_t>(index % kFrameCount)];
    const uint8_t pixel[4] = {static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8),
                              static_cast<uint8_t>(rgb >> 16), 255};
    for (int row = std::max(y, 0); row < std::min(y + size, kHeight); ++row) {
        for (int column = std::max(x, 0); column < std::min(x + size, kWidth); ++column) {
            std::copy(pixel, pixel + 4, composed_.begin() + (static_cast<ptrdiff_t>(row) * kWidth + column) * 4);
        }
    }
    window_.Show(composed_);
}

}  // namespace vantric::bench
