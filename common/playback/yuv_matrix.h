// The colour matrix a picture's Y'CbCr values were made with. Pictures are drawn from limited
// range; a full-range frame is brought to it when it is converted for drawing.
#pragma once

#include <cstdint>

struct AVFrame;

namespace vantric {

enum class YuvMatrix : uint8_t { Bt601, Bt709 };

// BT.709 for a frame tagged BT.709, SMPTE 240M or BT.2020 (drawn with BT.709, the nearest
// the renderer has); BT.601 for every other frame, an untagged one too, as FFmpeg converts it.
YuvMatrix FrameMatrix(const AVFrame* frame);
// Whether the frame's values span the full range (0-255) rather than the limited one.
bool IsFullRange(const AVFrame* frame);
// FFmpeg's coefficients of the matrix, for sws_setColorspaceDetails.
const int* MatrixCoefficients(YuvMatrix matrix);

}  // namespace vantric
