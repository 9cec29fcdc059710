// JPEG pictures decoded by libjpeg straight into 32-bit pixels, at the smallest of its
// 1/1, 1/2, 1/4 and 1/8 sizes that still has as many pixels as the screen shows of the
// picture: a 12-megapixel photo on a 1280 x 800 screen is decoded at half its width and
// height, a quarter of the work, and scaled down from there as before.
#pragma once

#include <cstddef>
#include <cstdint>

#include "projector/window/picture_file.h"

namespace vantric::projector {

// 1, 2, 4 or 8: the largest divisor of the picture's size whose result still covers the
// picture's fitted box on the screen (turned by `rotation`), and at least the one that keeps
// it within kMaxPicturePixels; 1 on an unknown screen for a picture within the limit.
int JpegScaleDenominator(int pictureWidth, int pictureHeight, int rotation, ScreenSize screen);

// True when the bytes start as a JPEG does.
bool LooksLikeJpeg(const uint8_t* data, size_t size);

// The picture as an XRGB8888 surface, or null when libjpeg cannot decode it (the caller
// may try another decoder).
SurfacePtr DecodeJpeg(const uint8_t* data, size_t size, int rotation, ScreenSize screen);

}  // namespace vantric::projector
