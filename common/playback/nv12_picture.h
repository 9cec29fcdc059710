// One decoded picture in NV12 (limited range): the luma plane, then the interleaved U/V plane
// at half height, and the colour matrix its values were made with.
#pragma once

#include <cstdint>
#include <vector>

#include "common/playback/yuv_matrix.h"

namespace vantric {

struct Nv12Picture {
    int width = 0;
    int height = 0;
    int lumaPitch = 0;    // bytes per luma row
    int chromaPitch = 0;  // bytes per U/V row
    std::vector<uint8_t> luma;
    std::vector<uint8_t> chroma;
    YuvMatrix matrix = YuvMatrix::Bt601;

    // Sizes the planes for a width x height picture; keeps the buffers' capacity.
    void Resize(int newWidth, int newHeight);
    int chromaHeight() const { return (height + 1) / 2; }
};

}  // namespace vantric
