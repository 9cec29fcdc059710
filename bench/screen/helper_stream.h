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
    // The same probes split: those while which a key frame was decoded, and the others.
    Summary withKeyFrame;
    Summary withoutKeyFrame;
};

// The helper asked for frameRate frames per second.
StreamFigures MeasureHelperStream(TestScreen& screen, int frameRate, int seconds, int latencySamples);

struct TextLineFigures {
    double captureCpuMsPerSecond = 0;  // the helper's CPU time per second of changes
    double decodedFps = 0;             // decoded frames per second meanwhile
    Summary paintToDecoded;            // ms from a changed line to the first decoded frame showing it
};

// A text page on the screen, one line of it changing 30 times a second, streamed by
// `program` (this tree's QuorelCapture, or another build's) asked for frameRate.
TextLineFigures MeasureTextLine(TestScreen& screen, const char* program, int frameRate, int seconds,
                                int latencySamples);

}  // namespace vantric::bench
