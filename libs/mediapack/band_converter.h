// Packed BGR24/BGRA frames to I420 of the same size, cut into horizontal strips of 16 rows
// (libyuv's SIMD row converters). The caller's thread and a few long-lived helper
// threads take strips one at a time until none is left, so a helper that has not woken up
// yet, or was descheduled, costs the frame nothing: its strips go to whoever is free, and
// the caller only waits for strips already under way.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <thread>
#include <vector>

namespace mediapack {

struct I420Planes {
    uint8_t* y;
    int y_stride;
    uint8_t* u;
    int u_stride;
    uint8_t* v;
    int v_stride;
};

// Rows [top, bottom) of a frame, counted from its top row.
struct RowRange {
    int top;
    int bottom;
};

class BandConverter {
public:
    // bytes_per_pixel 3 (BGR24) or 4 (BGRA); width and height even; threads counts the
    // caller's (threads - 1 helpers).
    BandConverter(int bytes_per_pixel, int width, int height, int threads);
    ~BandConverter();
    BandConverter(const BandConverter&) = delete;
    BandConverter& operator=(const BandConverter&) = delete;

    // rows_step is the distance in bytes from one row to the next (negative for a bottom-up
    // image, whose first row is then its last in memory). False when a strip failed.
    bool Convert(const uint8_t* first_row, int rows_step, const I420Planes& out);
    // As Convert, but only the strips that hold a row of `changed` (ranges are clipped to the
    // frame); the others keep what out holds. Nothing is converted when `changed` is empty.
    bool ConvertRows(const uint8_t* first_row, int rows_step, const I420Planes& out, std::span<const RowRange> changed);

    // Rows in a strip (even); the last strip takes the rest. Smaller strips leave less to wait
    // for at the end of a frame; at 16 rows a 1080p frame has 67.
    static constexpr int kStripRows = 16;

private:
    // The frame's number in the high half, then the number of strips listed for it and the next
    // one to take, 16 bits each: a helper still busy with one frame can never take a strip of
    // the next, nor read the next frame's list.
    static uint64_t Claim(uint32_t frame, uint32_t count, uint32_t next) {
        return static_cast<uint64_t>(frame) << 32 | count << 16 | next;
    }

    // Converts the strips listed in todo_[0, count_).
    bool ConvertListed(const uint8_t* first_row, int rows_step, const I420Planes& out);
    bool ConvertStrip(int strip);
    // Takes and converts strips of the given frame until none is left.
    void ConvertStrips(uint32_t frame);
    void Helper();

    const int bytes_per_pixel_;
    const int width_;
    const int height_;
    const int strips_;

    std::atomic<uint64_t> next_{0};         // Claim(frame, listed strips, next one)
    std::atomic<uint32_t> frame_ready_{0};  // the frame helpers should join
    std::atomic<int> done_{0};              // listed strips of the current frame converted
    std::atomic<bool> failed_{false};
    std::atomic<bool> stopping_{false};
    uint32_t frame_ = 0;
    // Written by Convert before it publishes a frame; read by whoever took a strip of it.
    const uint8_t* first_row_ = nullptr;
    int rows_step_ = 0;
    I420Planes out_{};
    // The strips of the current frame, in order; sized for every strip once.
    std::vector<int> todo_;
    int count_ = 0;  // listed in todo_
    std::vector<std::thread> helpers_;
};

}  // namespace mediapack
