// Screen stream figures at 1920x1080 on a private Xvfb, decoding as the viewer does:
//  1. grab -> encode -> section -> fragment -> reassemble -> decode per frame (median, p95),
//     against the same frames through a bare XShm grab, libyuv, libx264 and libavcodec
//     chain, and the ratio;
//  2. frames per second the real helper sustains at 30 and at 60 fps requested, with fully
//     changing and unchanged content (goal: the requested rate);
//  3. time from painting a square on the display to the first decoded frame showing it
//     (goal: p95 <= 25 ms).
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <stdexcept>

#include "bench/screen/helper_stream.h"
#include "bench/screen/pipeline_stages.h"
#include "bench/screen/test_screen.h"
#include "tests/support/private_runtime_dir.h"
#include "tests/support/x11/x_test_client.h"
#include "tests/support/x11/xvfb_display.h"

namespace {

using vantric::bench::Summary;

void Row(const char* name, const Summary& s) {
    std::printf("  %-28s median %7.2f ms  p95 %7.2f ms  mean %7.2f ms  (n=%zu)\n", name, s.median, s.p95, s.mean,
                s.count);
}

void PrintPipeline(const char* content, const vantric::bench::PipelineFigures& f) {
    std::printf("Pipeline in one process, %s content:\n", content);
    Row("grab (XShm)", f.grab);
    Row("encode (X264Encode)", f.encode);
    Row("section hand-over", f.section);
    Row("fragment + reassemble", f.packets);
    Row("decode (viewer decoder, NV12)", f.decode);
    Row("(1) whole pipeline", f.pipeline);
    Row("bare grab (XShmGetImage)", f.bareGrab);
    Row("bare libyuv + libx264", f.bareEncode);
    Row("bare libavcodec decode", f.bareDecode);
    Row("(2) whole bare chain", f.bare);
    std::printf("  ratio (1)/(2): median %.2f, p95 %.2f (goal <= 1.15); throughput %.1f fps (pipeline), "
                "%.1f fps (bare)\n",
                f.pipeline.median / f.bare.median, f.pipeline.p95 / f.bare.p95, f.pipelineFps, f.bareFps);
}

}  // namespace

int main() {
    vantric::test::UsePrivateRuntimeDir();
    vantric::bench::PrintLoadAverage();
    int status = 0;
    try {
        if (vantric::test::SharedXvfbDisplay().empty()) throw std::runtime_error("Xvfb did not start");
        if (!vantric::test::DefineMonitors({{"bench", 0, 0, vantric::bench::kWidth, vantric::bench::kHeight, true}})) {
            throw std::runtime_error("the 1920x1080 capture monitor cannot be defined");
        }
        vantric::bench::TestScreen screen;
        constexpr int kFrames = 150;
        PrintPipeline("fully changing", vantric::bench::MeasurePipeline(screen, true, kFrames));
        PrintPipeline("unchanged", vantric::bench::MeasurePipeline(screen, false, kFrames));
        for (const int fps : {30, 60}) {
            const auto stream = vantric::bench::MeasureHelperStream(screen, fps, 5, 60);
            std::printf("Real QuorelCapture at %d fps:\n", fps);
            std::printf("  decoded frames per second: %.1f with fully changing content (goal: %d), %.1f with "
                        "unchanged content\n",
                        stream.changingFps, fps, stream.unchangedFps);
            Row("paint to decoded frame", stream.paintToDecoded);
            std::printf("  paint to decoded frame p99 %.2f ms (goal: p95 <= 25 ms)\n", stream.paintToDecoded.p99);
        }
        vantric::test::DeleteMonitors({"bench"});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "screen_bench: %s\n", e.what());
        status = 1;
    }
    return status;
}
