// One decoded picture in planar Y'CbCr 4:2:0 (I420, limited range): the luma plane, then the
// U and V planes at half width and half height, and the colour matrix its values were made
// with. Planar as the decoders give it, so it is uploaded without reordering.
#pragma once

#include <cstdint>
#include <vector>

#include "common/playback/yuv_matrix.h"

namespace vantric {

struct I420Picture {
    int width = 0;
    int height = 0;
    // The stream's picture size; larger than width x height when the picture was scaled
    // down for drawing. Its shape places the picture in the window.
    int sourceWidth = 0;
    int sourceHeight = 0;
    int lumaPitch = 0;    // bytes per luma row
    int chromaPitch = 0;  // bytes per U row and per V row
    std::vector<uint8_t> luma;
    std::vector<uint8_t> u;
    std::vector<uint8_t> v;
    YuvMatrix matrix = YuvMatrix::Bt601;

    // Sizes the planes for a width x height picture of that source size; keeps the buffers'
    // capacity.
    void Resize(int newWidth, int newHeight);
    int chromaWidth() const { return (width + 1) / 2; }
    int chromaHeight() const { return (height + 1) / 2; }
};

}  // namespace vantric
