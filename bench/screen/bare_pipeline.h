// What a program without the project would chain for the same frames: an XShm grab of the
// root window, libyuv's BGRA -> I420 on the grabbing thread, libx264 with the stream's
// settings, and libavcodec decoding with the viewer's thread count. The in-process pipeline
// is measured against it.
#pragma once

#include <memory>

namespace vantric::bench {

struct BareFrameTimes {
    double grab = 0;
    double encode = 0;  // conversion and x264, as X264Encode counts them
    double decode = 0;
    double total = 0;
};

class BarePipeline {
public:
    // Throws when the display, x264 or the decoder cannot be opened.
    explicit BarePipeline(int bitrate);
    ~BarePipeline();
    BarePipeline(const BarePipeline&) = delete;
    BarePipeline& operator=(const BarePipeline&) = delete;

    // Grabs, encodes and decodes one frame of what the screen shows; throws when a stage fails.
    BareFrameTimes RunFrame();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace vantric::bench
