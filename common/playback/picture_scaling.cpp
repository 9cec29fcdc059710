/*
 * Decides whether a picture should be scaled down to its draw size, and scales it with libyuv's
 * bilinear I420 scaler into another picture's own planes.
 */
#include "common/playback/picture_scaling.h"

#include <libyuv/scale.h>

namespace vantric {

bool ScalesDown(int width, int height, int drawWidth, int drawHeight) {
    // True only when the draw size fits inside the picture and is smaller on at least one side:
    // 1920 x 1080 drawn at 1280 x 720 scales, and drawn at 1920 x 1080 does not.
    return drawWidth > 0 && drawHeight > 0 && drawWidth <= width && drawHeight <= height &&
           (drawWidth < width || drawHeight < height);
}

bool ScaleI420(const I420Picture& from, int width, int height, I420Picture& to) {
    // Resize drops any frame `to` held, so the scaler writes `to`'s own planes; the source size
    // and matrix are copied so that placement and colour follow the unscaled stream.
    to.Resize(width, height);
    to.sourceWidth = from.sourceWidth;
    to.sourceHeight = from.sourceHeight;
    to.matrix = from.matrix;
    return libyuv::I420Scale(from.luma(), from.lumaPitch(), from.u(), from.chromaPitch(), from.v(), from.chromaPitch(),
                             from.width, from.height, to.writableLuma(), to.lumaPitch(), to.writableU(),
                             to.chromaPitch(), to.writableV(), to.chromaPitch(), width, height,
                             libyuv::kFilterBilinear) == 0;
}

}  // namespace vantric
