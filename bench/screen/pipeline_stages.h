// The screen stream's stages run one after another in this process on real frames, as the
// helper runs them: the drawing's damage and an XShm copy of the bands it touched, the
// changed rows' conversion and X264 encode from mediapack (a refinement of the last picture
// when nothing was drawn), the encoding section's hand-over, fragmenting and reassembly,
// decoding with the viewer's decoder; each frame then through the bare chain
// (bare_pipeline.h) for comparison.
#pragma once

#include "bench/screen/bench_stats.h"
#include "bench/screen/test_screen.h"

namespace vantric::bench {

struct PipelineFigures {
    Summary pipeline;  // grab to decoded picture, per frame
    Summary grab;
    Summary encode;
    Summary section;
    Summary packets;  // fragmenting and reassembly
    Summary decode;
    Summary bare;  // the bare chain's grab to decoded picture, per frame
    Summary bareGrab;
    Summary bareEncode;
    Summary bareDecode;
    double pipelineFps = 0;
    double bareFps = 0;
};

// `changing`: every frame differs from the last; else the same picture every frame.
PipelineFigures MeasurePipeline(TestScreen& screen, bool changing, int frames);

}  // namespace vantric::bench
