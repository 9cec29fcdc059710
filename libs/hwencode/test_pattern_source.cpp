// Colour bars that move by a few pixels each picture, paced at the asked frame rate.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "frame_source.h"

namespace hwencode {
namespace {

using Clock = std::chrono::steady_clock;

// Y, U, V of eight limited-range bars.
constexpr uint8_t kBars[8][3] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44}, {112, 72, 58},
                                 {84, 184, 198},  {65, 100, 212}, {35, 212, 114}, {16, 128, 128}};

class TestPatternSource : public FrameSource {
public:
    // One picture every 1000000 / frameRate microseconds, 33333 at 30; BoundCameraRequest has
    // already replaced a zero rate with the default, and due_ starting now makes the first picture
    // immediate.
    explicit TestPatternSource(const CameraRequest& request)
        : request_(request), interval_(std::chrono::microseconds(1000000 / request.frameRate)), due_(Clock::now()) {}

    int width() const override { return request_.width; }
    int height() const override { return request_.height; }
    int frameRate() const override { return request_.frameRate; }

    Next NextPicture(std::vector<uint8_t>& picture, const std::atomic<bool>& stop) override {
        // Waits at most a quarter second, in sleeps of at most 20 ms, so a stop request is seen
        // quickly.
        const Clock::time_point limit = Clock::now() + std::chrono::milliseconds(250);
        while (Clock::now() < due_) {
            if (stop.load() || Clock::now() >= limit) return Next::None;
            std::this_thread::sleep_for(std::min<Clock::duration>(due_ - Clock::now(), std::chrono::milliseconds(20)));
        }
        // Advancing from the previous due time keeps the average rate; after a delay, pictures
        // follow at once until the schedule has caught up.
        due_ += interval_;
        Draw(picture);
        ++shift_;
        return Next::Frame;
    }

private:
    void Draw(std::vector<uint8_t>& picture) const {
        const int w = request_.width;
        const int h = request_.height;
        picture.resize(static_cast<size_t>(w) * h * 3 / 2);
        uint8_t* y = picture.data();
        uint8_t* u = y + static_cast<size_t>(w) * h;
        uint8_t* v = u + static_cast<size_t>(w / 2) * (h / 2);
        for (int col = 0; col < w; ++col) {
            // Eight equal bars across the width, shifted 4 pixels per picture: with width 640 and
            // shift 0, column 80 falls in bar 1.
            const uint8_t* bar = kBars[((col + shift_ * 4) * 8 / w) % 8];
            y[col] = bar[0];
            // Chroma is half width, so only even columns set U and V.
            if (col % 2 == 0) {
                u[col / 2] = bar[1];
                v[col / 2] = bar[2];
            }
        }
        // Every row repeats the first, in each plane, giving vertical bars.
        for (int row = 1; row < h; ++row) std::memcpy(y + static_cast<size_t>(row) * w, y, w);
        for (int row = 1; row < h / 2; ++row) {
            std::memcpy(u + static_cast<size_t>(row) * (w / 2), u, w / 2);
            std::memcpy(v + static_cast<size_t>(row) * (w / 2), v, w / 2);
        }
    }

    CameraRequest request_;
    Clock::duration interval_;
    Clock::time_point due_;
    int shift_ = 0;
};

}  // namespace

std::unique_ptr<FrameSource> MakeTestPatternSource(const CameraRequest& request) {
    return std::make_unique<TestPatternSource>(request);
}

}  // namespace hwencode
