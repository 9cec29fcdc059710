/*
 * Reads an FFmpeg frame's colour tags into the matrix and range the drawing path needs, and gives
 * swscale the coefficients for a matrix.
 */
#include "common/playback/yuv_matrix.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace vantric {

YuvMatrix FrameMatrix(const AVFrame* frame) {
    switch (frame->colorspace) {
        case AVCOL_SPC_BT709:
        case AVCOL_SPC_SMPTE240M:
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL: return YuvMatrix::Bt709;
        default: return YuvMatrix::Bt601;
    }
}

bool IsFullRange(const AVFrame* frame) {
    // The YUVJ formats mean full range by themselves, whatever color_range holds; any other format
    // goes by its tag alone.
    switch (frame->format) {
        case AV_PIX_FMT_YUVJ420P:
        case AV_PIX_FMT_YUVJ422P:
        case AV_PIX_FMT_YUVJ444P: return true;
        default: return frame->color_range == AVCOL_RANGE_JPEG;
    }
}

const int* MatrixCoefficients(YuvMatrix matrix) {
    return sws_getCoefficients(matrix == YuvMatrix::Bt709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
}

}  // namespace vantric
