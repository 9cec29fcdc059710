/*
 * Runs a receive-and-decode loop on its own thread with a test::H264Decoder created inside Loop,
 * keeping each decoded frame as an RGB frame in latest_. The constructor starts the thread; the
 * destructor sets stopping_ and joins it. StartProbe, AwaitProbe and the loop share the probe, the
 * counters and the latest frame under lock_, and a probe is matched when the pixel at its point
 * lies near the armed colour.
 */
#include "bench/peers/viewer_decoder.h"

#include <cstdlib>

namespace vantric::bench {
namespace {

using namespace std::chrono_literals;

// p is read as red, green, blue. Each channel must differ by less than 40: for 0xFF0000 the pixel
// (230, 20, 10) matches but (200, 0, 0) does not, since 255 - 200 = 55.
bool Near(const uint8_t* p, uint32_t rgb) {
    const int r = static_cast<int>(rgb >> 16 & 0xFF), g = static_cast<int>(rgb >> 8 & 0xFF), b = static_cast<int>(rgb & 0xFF);
    return std::abs(p[0] - r) < 40 && std::abs(p[1] - g) < 40 && std::abs(p[2] - b) < 40;
}

}  // namespace

ViewerDecoder::ViewerDecoder(test::LanViewer& viewer) : viewer_(viewer), thread_([this] { Loop(); }) {}

ViewerDecoder::~ViewerDecoder() {
    // The loop sees the flag only after NextUnit, which is given a 100 ms timeout, returns.
    stopping_ = true;
    thread_.join();
}

size_t ViewerDecoder::decodedFrames() {
    std::lock_guard lock(lock_);
    return decoded_;
}

uint64_t ViewerDecoder::unitBytes() {
    std::lock_guard lock(lock_);
    return bytes_;
}

std::optional<test::RgbFrame> ViewerDecoder::LatestFrame() {
    std::lock_guard lock(lock_);
    return latest_;
}

void ViewerDecoder::StartProbe(int x, int y, uint32_t rgb) {
    std::lock_guard lock(lock_);
    probe_ = {x, y, rgb};
    drawnAt_ = test::ViewerClock::now();
    // Clearing the old latency keeps AwaitProbe from returning the previous probe's result.
    latency_.reset();
}

std::optional<double> ViewerDecoder::AwaitProbe(std::chrono::milliseconds timeout) {
    std::unique_lock lock(lock_);
    changed_.wait_for(lock, timeout, [this] { return latency_.has_value(); });
    // Disarming stops a match that arrives after the timeout from setting latency_.
    probe_.reset();
    return latency_;
}

void ViewerDecoder::Loop() {
    test::H264Decoder decoder;
    while (!stopping_) {
        const std::optional<test::VideoUnit> unit = viewer_.NextUnit(100ms);
        if (!unit) continue;
        {
            std::lock_guard lock(lock_);
            bytes_ += unit->bytes.size();
        }
        auto frame = decoder.Decode(unit->bytes);
        // Stamped before lock_ is taken, so time spent waiting for the lock does not count towards
        // the latency.
        const auto decodedAt = test::ViewerClock::now();
        if (!frame) continue;
        std::lock_guard lock(lock_);
        ++decoded_;
        // The size check keeps At from reading outside a frame smaller than the probe's point.
        if (probe_ && frame->width > probe_->x && frame->height > probe_->y &&
            Near(frame->At(probe_->x, probe_->y), probe_->rgb)) {
            latency_ = std::chrono::duration<double, std::milli>(decodedAt - drawnAt_).count();
            probe_.reset();
            changed_.notify_all();
        }
        // Stored after the probe check, so LatestFrame returns this frame from the next call on.
        latest_ = std::move(*frame);
    }
}

}  // namespace vantric::bench
