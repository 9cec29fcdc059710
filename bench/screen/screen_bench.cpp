// Screen stream figures at 1920x1080 on a private Xvfb, decoding as the viewer does:
//  1. grab -> encode -> section -> fragment -> reassemble -> decode per frame (median, p95),
//     against the same frames through a bare XShm grab, libyuv, libx264 and libavcodec
//     chain, and the ratio;
//  2. frames per second the real helper sustains at 30 and at 60 fps requested, with fully
//     changing and unchanged content (goal: the requested rate);
//  3. time from painting a square on the display to the first decoded frame showing it
//     (goal: p95 <= 25 ms);
//  4. one text line of a text page changing 30 times a second: the helper's CPU time per
//     second and the time from each change to its decoded frame.
// `screen_bench text-line [OTHER_CAPTURE]` measures only 4, and with the path of another
// build's QuorelCapture, that one and this tree's in turn over three trials each.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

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
    Row("damage + grab of its bands", f.grab);
    Row("encode (changed rows)", f.encode);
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

void PrintTextLine(const char* program, const vantric::bench::TextLineFigures& f) {
    std::printf("One text line changing 30 times a second (%s):\n", program);
    std::printf("  capture CPU %.1f ms per second (%.1f %% of one core), %.1f decoded frames per second\n",
                f.captureCpuMsPerSecond, f.captureCpuMsPerSecond / 10.0, f.decodedFps);
    Row("change to decoded frame", f.paintToDecoded);
    std::printf("  change to decoded frame p99 %.2f ms\n", f.paintToDecoded.p99);
}

// This tree's helper and, when given, another build's, in turn over three trials each (the
// one that goes first swapping every other trial); the probes pooled per helper.
void TextLineTrials(vantric::bench::TestScreen& screen, const char* other) {
    constexpr int kTrials = 3;
    constexpr int kFrameRate = 60;  // what a viewer asks for
    std::vector<const char*> programs{QUOREL_CAPTURE_EXE};
    if (other) programs.push_back(other);
    std::vector<std::vector<double>> cpu(programs.size());
    std::vector<std::vector<Summary>> probes(programs.size());
    for (int trial = 0; trial < (other ? kTrials : 1); ++trial) {
        for (size_t k = 0; k < programs.size(); ++k) {
            const size_t which = (k + static_cast<size_t>(trial)) % programs.size();
            const auto f = vantric::bench::MeasureTextLine(screen, programs[which], kFrameRate, 5, 90);
            PrintTextLine(programs[which], f);
            cpu[which].push_back(f.captureCpuMsPerSecond);
            probes[which].push_back(f.paintToDecoded);
        }
    }
    if (!other) return;
    for (size_t which = 0; which < programs.size(); ++which) {
        const Summary pooled = vantric::bench::Pooled(probes[which]);
        std::printf("%s, %d trials: capture CPU median %.1f ms per second; change to decoded, pooled: median %.2f ms, "
                    "p95 %.2f ms (n=%zu)\n",
                    programs[which], kTrials, vantric::bench::Summarise(cpu[which]).median, pooled.median, pooled.p95,
                    pooled.count);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool textLineOnly = argc > 1 && std::strcmp(argv[1], "text-line") == 0;
    const char* otherCapture = textLineOnly && argc > 2 ? argv[2] : nullptr;
    vantric::test::UsePrivateRuntimeDir();
    vantric::bench::PrintLoadAverage();
    int status = 0;
    try {
        if (vantric::test::SharedXvfbDisplay().empty()) throw std::runtime_error("Xvfb did not start");
        if (!vantric::test::DefineMonitors({{"bench", 0, 0, vantric::bench::kWidth, vantric::bench::kHeight, true}})) {
            throw std::runtime_error("the 1920x1080 capture monitor cannot be defined");
        }
        vantric::bench::TestScreen screen;
        if (textLineOnly) {
            TextLineTrials(screen, otherCapture);
            vantric::test::DeleteMonitors({"bench"});
            return 0;
        }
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
        TextLineTrials(screen, nullptr);
        vantric::test::DeleteMonitors({"bench"});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "screen_bench: %s\n", e.what());
        status = 1;
    }
    return status;
}
