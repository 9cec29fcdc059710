// Figures of the picture a remote viewer gets at 1920x1080: how sharp a changed page is a
// second later, how much of the requested bitrate a fully changing screen delivers at 30
// frames a second, and what a viewer behind a slow link sees (latency, the sender's memory).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <vector>

#include "bench/peers/viewer_decode_thread.h"
#include "bench/screen/bench_stats.h"
#include "bench/screen/test_screen.h"

namespace vantric::bench {

struct SharpnessFigures {
    double soonPsnr = 0;       // dB, mean over the pages: the picture 100 ms after the change
    double oneSecondPsnr = 0;  // dB, mean over the pages: the picture one second after the change
};

struct SlowSample {
    double at = 0;       // s since the link was slowed
    double latency = 0;  // ms
};

struct SlowViewerFigures {
    Summary paintToDecoded;           // ms
    std::vector<SlowSample> slowest;  // the slowest samples, slowest first
    size_t unseenProbes = 0;          // colours never seen decoded within 5 s
    double senderRssFirstMb = 0;      // the service's resident memory: mean of the first 10 s
    double senderRssLastMb = 0;       // mean of the last 10 s
    double senderRssMaxMb = 0;
};

// After a second of changing frames a text page is shown and left still; the decoded picture
// is compared with what was drawn.
SharpnessFigures MeasureSharpness(TestScreen& screen, ViewerDecodeThread& decoder, int pages);
// Delivered bits per second over `seconds` of frames that change 30 times a second, divided by
// the requested bitrate.
double MeasureBitrateRatio(TestScreen& screen, ViewerDecodeThread& decoder, int seconds, int64_t requestedBitrate);
// Frames that change 30 times a second for `seconds`, with a square whose colour changes
// every half second or so: its latency is taken while the service's memory is sampled.
SlowViewerFigures MeasureSlowViewer(TestScreen& screen, ViewerDecodeThread& decoder, pid_t senderPid, int seconds);

}  // namespace vantric::bench
