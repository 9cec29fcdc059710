// The screen stream through the real QuorelCapture: this process plays the service (the
// sections, CaptureOp 0 and 1, the readers) and the peer (reassembly, and decoding on a
// thread of its own with the viewer's decoder).
#pragma once

#include "bench/screen/bench_stats.h"
#include "bench/screen/test_screen.h"

namespace vantric::bench {

struct StreamFigures {
    double changingFps = 0;   // decoded frames per second while every frame changes
    double unchangedFps = 0;  // decoded frames per second while nothing is drawn
    Summary paintToDecoded;   // ms from a drawn square to the first decoded frame showing it
};

// The helper asked for frameRate frames per second.
StreamFigures MeasureHelperStream(TestScreen& screen, int frameRate, int seconds, int latencySamples);

}  // namespace vantric::bench
