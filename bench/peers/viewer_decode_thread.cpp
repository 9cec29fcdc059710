/*
 * Decodes the LAN viewer's video units on a thread that the constructor starts and that runs until
 * the destructor sets stopping_ and joins. The counters, the probe and the latest picture are
 * shared with caller threads under lock_, while decoder_ is used only by the loop. A probe follows
 * a fixed order: StartProbe arms it and stamps the draw time, the caller draws the colour, and
 * AwaitProbe waits on changed_ until the loop finds that colour in a decoded picture and records
 * the latency.
 */
#include "bench/peers/viewer_decode_thread.h"

namespace vantric::bench {
namespace {

using namespace std::chrono_literals;

}  // namespace

ViewerDecodeThread::ViewerDecodeThread(test::LanViewer& viewer) : viewer_(viewer), thread_([this] { Loop(); }) {}

ViewerDecodeThread::~ViewerDecodeThread() {
    // The loop checks this flag only between NextUnit calls, each given a 100 ms timeout, so the
    // join can wait for one such call and one decode.
    stopping_ = true;
    thread_.join();
}

size_t ViewerDecodeThread::decodedFrames() {
    std::lock_guard lock(lock_);
    return decoded_;
}

uint64_t ViewerDecodeThread::unitBytes() {
    std::lock_guard lock(lock_);
    return bytes_;
}

std::optional<test::RgbFrame> ViewerDecodeThread::LatestFrame() {
    std::lock_guard lock(lock_);
    if (!latest_) return std::nullopt;
    // Converted on each call, so latest_ is read only while lock_ is held and the caller gets its
    // own frame.
    return ToRgb(*latest_);
}

void ViewerDecodeThread::StartProbe(int x, int y, uint32_t rgb) {
    std::lock_guard lock(lock_);
    probe_ = {x, y, rgb};
    drawnAt_ = test::ViewerClock::now();
    // Clearing the old latency keeps AwaitProbe from returning the previous probe's result.
    latency_.reset();
    probeKeyFrame_ = false;
}

bool ViewerDecodeThread::ProbeSawKeyFrame() {
    std::lock_guard lock(lock_);
    return probeKeyFrame_;
}

std::optional<double> ViewerDecodeThread::AwaitProbe(std::chrono::milliseconds timeout) {
    std::unique_lock lock(lock_);
    // The predicate covers a latency set before the wait began; on timeout latency_ is still
    // empty, so nullopt is returned.
    changed_.wait_for(lock, timeout, [this] { return latency_.has_value(); });
    // Disarming here stops a later match from setting latency_ after the caller has stopped
    // waiting.
    probe_.reset();
    return latency_;
}

void ViewerDecodeThread::Loop() {
    while (!stopping_) {
        const std::optional<test::VideoUnit> unit = viewer_.NextUnit(100ms);
        if (!unit) continue;
        {
            std::lock_guard lock(lock_);
            bytes_ += unit->bytes.size();
        }
        const bool keyFrame = IsKeyUnit(unit->bytes.data(), unit->bytes.size());
        const bool decoded = decoder_.Decode(unit->bytes.data(), unit->bytes.size());
        std::lock_guard lock(lock_);
        // Set before the decode result is checked, so a key unit that fails to decode still
        // counts.
        if (probe_ && keyFrame) probeKeyFrame_ = true;
        if (!decoded) continue;
        // Taken under the lock: the picture LatestFrame reads stays in place until the next take.
        const I420Picture* picture = decoder_.TakePicture();
        const auto decodedAt = test::ViewerClock::now();
        if (!picture) continue;
        ++decoded_;
        if (probe_ && ShowsColour(*picture, probe_->x, probe_->y, probe_->rgb)) {
            // Example: drawn at t and decoded at t + 83 ms gives 83.0.
            latency_ = std::chrono::duration<double, std::milli>(decodedAt - drawnAt_).count();
            probe_.reset();
            changed_.notify_all();
        }
        latest_ = picture;
    }
}

}  // namespace vantric::bench
