// What an X server shows: the root window's pixels, read as another program would, and a
// PNG of them for people to look at.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vantric::test {

struct Screen {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB, row by row
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Empty when the display cannot be read.
Screen ReadScreen(const std::string& display);
// Saves build/screenshots/projector-<name>.png.
void SaveScreenshot(const Screen& screen, const std::string& name);
// Reads the screen until `check` holds or 20 s pass, then saves the last screen as `name`.
bool ScreenShows(const std::string& display, const std::string& name, const std::function<bool(const Screen&)>& check);
// True when each channel differs by at most `tolerance`.
bool Near(uint32_t rgb, uint32_t expected, int tolerance);

}  // namespace vantric::test
