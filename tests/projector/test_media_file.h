// Media files made in the test with FFmpeg: H.264 video of one colour (or two halves) and an
// AAC tone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantric::test {

struct TestMediaFile {
    double seconds = 3;
    // The sound's own length, when it is not `seconds`.
    std::optional<double> soundSeconds = std::nullopt;
    bool video = true;
    bool audio = true;
    int width = 320;
    int height = 240;
    // Y'CbCr of every picture (BT.601 limited range).
    int y = 81, u = 90, v = 240;
    // The right half blue (Y'CbCr 41, 240, 110) instead.
    bool blueRightHalf = false;
    // The clockwise turn a player must give the pictures, stored as the display matrix.
    int rotation = 0;
    // Frames per second of the video.
    int fps = 25;
    // Grey pictures with a moving texture and their number in blocks along the top (see
    // ReadPictureNumber), instead of the colour.
    bool numbered = false;
    // Upright bars of kBarColours, left to right, instead of the colour; made with the
    // BT.709 matrix (limited range) and tagged so when bt709, else with BT.601's.
    bool colourBars = false;
    bool bt709 = false;
};

inline constexpr uint32_t kBarColours[6] = {0xFF0000, 0x00FF00, 0x0000FF, 0x00FFFF, 0xFF00FF, 0xFFFF00};

struct Yuv {
    int y = 0, u = 0, v = 0;
};
// A 0xRRGGBB colour in limited-range Y'CbCr of the matrix.
Yuv RgbToYuv(uint32_t rgb, bool bt709);

// The row of a numbered picture that crosses its number's blocks.
inline constexpr int kNumberRow = 96;
// The number of a numbered picture shown at its own size, from the green levels of its row
// kNumberRow; nullopt when the row holds no number.
std::optional<int> ReadPictureNumber(const std::vector<uint8_t>& levels);

// Writes an MP4; false when an encoder or the muxer is missing.
bool WriteTestMp4(const std::string& path, const TestMediaFile& file);

}  // namespace vantric::test
