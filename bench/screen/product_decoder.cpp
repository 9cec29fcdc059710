/*
 * Reads back pictures that ProductDecoder produced. It scans an H.264 unit for an IDR slice and
 * checks one pixel's colour by hand with the picture's matrix and limited-range scaling. It can
 * also convert a whole picture to RGB24 through libswscale.
 */
#include "bench/screen/product_decoder.h"

#include <algorithm>
#include <cstdlib>

extern "C" {
#include <libswscale/swscale.h>
}

namespace vantric::bench {
namespace {

// Rounds to the nearest integer and saturates: 254.6 gives 255, and -3 gives 0.
uint8_t Clamp(double value) { return static_cast<uint8_t>(std::clamp(value + 0.5, 0.0, 255.0)); }

// Limited-range Y'CbCr to R'G'B': the chroma weights of each matrix.
struct ChromaWeights {
    double vToR, uToG, vToG, uToB;
};
// Bt709 has its own weights; every other matrix takes the second set.
ChromaWeights WeightsOf(YuvMatrix matrix) {
    return matrix == YuvMatrix::Bt709 ? ChromaWeights{1.793, 0.213, 0.533, 2.112}
                                      : ChromaWeights{1.596, 0.392, 0.813, 2.017};
}

}  // namespace

bool IsKeyUnit(const uint8_t* unit, size_t length) {
    constexpr uint8_t kIdrSlice = 5;
    // Looks for the start code 00 00 01 followed by a NAL header whose low five bits are 5. The
    // bound keeps unit[i + 3] inside the unit, and a four-byte start code contains the three-byte
    // one.
    for (size_t i = 0; i + 3 < length; ++i) {
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1 && (unit[i + 3] & 0x1F) == kIdrSlice) return true;
    }
    return false;
}

bool ShowsColour(const I420Picture& picture, int x, int y, uint32_t rgb) {
    if (x < 0 || y < 0 || x >= picture.width || y >= picture.height) return false;
    // Luma is stretched from its 16 to 235 range. Chroma is read at half resolution both ways, so
    // pixel (5, 3) uses chroma sample (2, 1).
    const double luma = 1.164 * (picture.luma()[static_cast<size_t>(y) * picture.lumaPitch() + x] - 16);
    const size_t chroma = static_cast<size_t>(y / 2) * picture.chromaPitch() + x / 2;
    const double u = picture.u()[chroma] - 128, v = picture.v()[chroma] - 128;
    const ChromaWeights w = WeightsOf(picture.matrix);
    const int shown[3] = {Clamp(luma + w.vToR * v), Clamp(luma - w.uToG * u - w.vToG * v), Clamp(luma + w.uToB * u)};
    const int wanted[3] = {static_cast<int>(rgb >> 16 & 0xFF), static_cast<int>(rgb >> 8 & 0xFF),
                           static_cast<int>(rgb & 0xFF)};
    for (int i = 0; i < 3; ++i) {
        // Every channel must be off by less than 40, or the pixel does not match.
        if (std::abs(shown[i] - wanted[i]) >= 40) return false;
    }
    return true;
}

test::RgbFrame ToRgb(const I420Picture& picture) {
    test::RgbFrame frame;
    frame.width = picture.width;
    frame.height = picture.height;
    frame.rgb.resize(static_cast<size_t>(picture.width) * picture.height * 3);
    SwsContext* converter = sws_getContext(picture.width, picture.height, AV_PIX_FMT_YUV420P, picture.width,
                                           picture.height, AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    // If no scaler context can be made, an empty frame with width 0 comes back.
    if (!converter) return {};
    // Limited range in, full range out, with the picture's own matrix.
    sws_setColorspaceDetails(converter, MatrixCoefficients(picture.matrix), 0, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                             0, 1 << 16, 1 << 16);
    const uint8_t* planes[3] = {picture.luma(), picture.u(), picture.v()};
    const int pitches[3] = {picture.lumaPitch(), picture.chromaPitch(), picture.chromaPitch()};
    uint8_t* out[1] = {frame.rgb.data()};
    const int outPitch[1] = {picture.width * 3};
    sws_scale(converter, planes, pitches, 0, picture.height, out, outPitch);
    // Each call builds and frees its own context; nothing is kept between pictures.
    sws_freeContext(converter);
    return frame;
}

}  // namespace vantric::bench
