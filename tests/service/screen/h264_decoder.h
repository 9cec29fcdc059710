// H.264 decoding for the screen stream tests: whole units in, RGB frames out.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/decode/video_decoder.h"

namespace vantric::test {

struct RgbFrame {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // width x height x 3

    const uint8_t* At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

class H264Decoder {
public:
    H264Decoder();

    // Decodes one unit; the frame it completes, if any.
    std::optional<RgbFrame> Decode(const std::vector<uint8_t>& unit);

private:
    VideoDecoder decoder_;
};

// PSNR in dB of two frames of the same size (infinity when identical).
double Psnr(const RgbFrame& a, const RgbFrame& b);

}  // namespace vantric::test
