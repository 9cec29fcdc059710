// Streams made in the test: pictures in planar YUV 4:2:0, encoded with FFmpeg's libx264 or
// libx265 into the units a host sends, and the checks on what comes out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/playback/i420_picture.h"

namespace vantric::test {

struct YuvPicture {
    int width = 0;
    int height = 0;
    bool fullRange = false;
    std::vector<uint8_t> y, u, v;  // tightly packed planes
    bool bt709 = false;            // made with the BT.709 matrix and tagged so; else untagged
};

YuvPicture SolidPicture(int width, int height, uint8_t y, uint8_t u, uint8_t v, bool fullRange = false);
// Gradients and blocks, so that a wrong plane or offset shows in the PSNR.
YuvPicture PatternPicture(int width, int height);

// The units of `frames` copies of the picture; encoder "libx264" or "libx265". The first
// unit is a key frame with its parameter sets.
std::vector<std::vector<uint8_t>> EncodeUnits(const std::string& encoder, const YuvPicture& picture, int frames);
// The units of the pictures in turn, one frame each; all of the first one's size and kind.
std::vector<std::vector<uint8_t>> EncodeSequence(const std::string& encoder, const std::vector<YuvPicture>& pictures);

// PSNR in dB of the decoded I420 picture against the source (all three planes).
double Psnr(const YuvPicture& source, const I420Picture& decoded);

struct Rgb {
    int r, g, b;
};
// The colour a Y'CbCr triple shows as, by BT.601 (limited or full range).
Rgb Bt601ToRgb(uint8_t y, uint8_t u, uint8_t v, bool fullRange);
// The same with the BT.709 matrix.
Rgb Bt709ToRgb(uint8_t y, uint8_t u, uint8_t v, bool fullRange);

}  // namespace vantric::test
