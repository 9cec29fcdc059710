// The bench viewer's decoding side: the LAN viewer's units decoded on a thread of their own
// with the viewer's decoder, with colour probes (paint-to-decoded latency), a count of the
// bytes received and the last decoded picture.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "bench/screen/product_decoder.h"
#include "tests/support/viewer/lan_viewer.h"

namespace vantric::bench {

class ViewerDecodeThread {
public:
    explicit ViewerDecodeThread(test::LanViewer& viewer);
    ~ViewerDecodeThread();
    ViewerDecodeThread(const ViewerDecodeThread&) = delete;
    ViewerDecodeThread& operator=(const ViewerDecodeThread&) = delete;

    size_t decodedFrames();
    // Bytes of the video units received so far.
    uint64_t unitBytes();
    // The last decoded picture.
    std::optional<test::RgbFrame> LatestFrame();
    // Arms a probe for the colour at (x, y); then draw it and wait.
    void StartProbe(int x, int y, uint32_t rgb);
    // The probe's latency in ms, or nullopt after the timeout.
    std::optional<double> AwaitProbe(std::chrono::milliseconds timeout);
    // Whether a key frame was decoded while the last probe waited.
    bool ProbeSawKeyFrame();

private:
    struct Probe {
        int x, y;
        uint32_t rgb;
    };
    void Loop();

    test::LanViewer& viewer_;
    std::atomic<bool> stopping_{false};
    std::mutex lock_;
    std::condition_variable changed_;
    size_t decoded_ = 0;
    uint64_t bytes_ = 0;
    ProductDecoder decoder_;               // decoding thread only
    const I420Picture* latest_ = nullptr;  // taken from decoder_ under lock_
    std::optional<Probe> probe_;
    test::ViewerClock::time_point drawnAt_;
    std::optional<double> latency_;
    bool probeKeyFrame_ = false;
    std::thread thread_;
};

}  // namespace vantric::bench
