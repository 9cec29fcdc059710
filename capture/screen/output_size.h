// The encoded size of a capture: the peer's requested box, maximum box or long and short
// sides applied to the display size, made even; and the encoder's bit rate for it.
#pragma once

#include <cstdint>

#include "common/screen/screen_layout.h"

namespace vantric::capture {

struct FrameSize {
    int32_t width = 0;
    int32_t height = 0;

    bool operator==(const FrameSize&) const = default;
};

FrameSize ChooseOutputSize(uint32_t displayWidth, uint32_t displayHeight, const screen::CaptureOptions& options);

// (w x h x 5 / 921600) x 1000000 in 32-bit integer arithmetic: 0 under 184320 pixels.
int32_t EncoderBitrate(int32_t width, int32_t height);

}  // namespace vantric::capture
