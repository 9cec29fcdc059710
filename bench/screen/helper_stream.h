// The screen stream through the real QuorelCapture: this process plays the service (the
// sections, CaptureOp 0 and 1, the readers) and the peer (reassembly and decoding on a
// thread of its own, as a viewer decodes).
#pragma once

#include "bench/screen/bench_stats.h"
#include "bench/screen/test_screen.h"

namespace vantric::bench {

struct StreamFigures {
    double changingFps = 0;   // decoded frames per second while every frame changes
    double unchangedFps = 0;  // decoded frames per second while nothing is drawn
    Summary paintToDecoded;   // ms from a drawn square to the first decoded frame showing it
};

StreamFigures MeasureHelperStream(TestScreen& screen, int seconds, int latencySamples);

}  // namespace vantric::bench
