/*
 * Computes the encoded frame size from the display size and the capture options, and the x264 bit
 * rate for a size. The requested box takes precedence over the maximum box, which takes precedence
 * over the long and short sides. Each of these only ever shrinks the display, and the result is
 * rounded down to even numbers.
 */
#include "capture/screen/output_size.h"

namespace vantric::capture {
namespace {

// Fits a box of boxW x boxH with the display's aspect d = W / H.
FrameSize FitBox(double boxW, double boxH, double d) {
    // When the box is wider than the display's aspect, the height binds. Box 1280x720 on a 4:3
    // display (d 1.333) gives 960x720.
    if (boxW / boxH > d) return {static_cast<int32_t>(boxH * d), static_cast<int32_t>(boxH)};
    return {static_cast<int32_t>(boxW), static_cast<int32_t>(boxW / d)};
}

}  // namespace

FrameSize ChooseOutputSize(uint32_t displayWidth, uint32_t displayHeight, const screen::CaptureOptions& options) {
    FrameSize size{static_cast<int32_t>(displayWidth), static_cast<int32_t>(displayHeight)};
    const double W = displayWidth;
    const double H = displayHeight;
    const auto rw = static_cast<uint32_t>(options.RequestedWidth);
    const auto rh = static_cast<uint32_t>(options.RequestedHeight);
    const auto mw = static_cast<uint32_t>(options.MaxWidth);
    const auto mh = static_cast<uint32_t>(options.MaxHeight);
    const auto longSide = static_cast<uint32_t>(options.MaxLongSide);
    const auto shortSide = static_cast<uint32_t>(options.MaxShortSide);
    if (displayWidth == 0 || displayHeight == 0) return {0, 0};
    if (rw != 0 && rh != 0) {
        FrameSize result;
        if (W >= H) {
            result = FitBox(rw, rh, W / H);
        } else {
            // A landscape request box turned for a portrait display.
            const double h = H / W;
            // The box's long side is matched to the display's height. rw 1280 and rh 720 on a
            // 1080x1920 display (h 1.778) give 720x1280.
            if (static_cast<double>(rw) / rh > h) {
                result = {static_cast<int32_t>(rh), static_cast<int32_t>(rh * h)};
            } else {
                result = {static_cast<int32_t>(rw / h), static_cast<int32_t>(rw)};
            }
        }
        // The fitted size is used only when it is narrower than the display, so a request never
        // scales the picture up.
        if (static_cast<uint32_t>(result.width) < displayWidth) size = result;
    } else if (mw != 0 && mh != 0) {
        const FrameSize result = FitBox(mw, mh, W / H);
        if (static_cast<uint32_t>(result.width) < displayWidth) size = result;
    } else if (longSide != 0 && shortSide != 0) {
        // Compared by area in 64 bits so two large sides cannot overflow. The sides are used as
        // given, not fitted to the display's aspect, and are swapped for a portrait display.
        if (static_cast<uint64_t>(longSide) * shortSide < static_cast<uint64_t>(displayWidth) * displayHeight) {
            size = W >= H ? FrameSize{static_cast<int32_t>(longSide), static_cast<int32_t>(shortSide)}
                          : FrameSize{static_cast<int32_t>(shortSide), static_cast<int32_t>(longSide)};
        }
    }
    // Clears the low bit, so 1365 becomes 1364.
    size.width &= ~1;
    size.height &= ~1;
    return size;
}

int32_t EncoderBitrate(int32_t width, int32_t height) {
    // Integer division truncates before the scaling. 1280x720 gives 921600*5/921600 = 5, so 5
    // Mbit/s, and 1920x1080 gives 10368000/921600 = 11.25, truncated to 11 Mbit/s.
    return static_cast<int32_t>(width * height * 5 / 921600) * 1000000;
}

}  // namespace vantric::capture
