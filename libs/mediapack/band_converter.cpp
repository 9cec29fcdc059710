#include "band_converter.h"

#include <algorithm>

#include <libyuv/convert.h>

namespace mediapack {

BandConverter::BandConverter(int bytes_per_pixel, int width, int height, int threads)
    : bytes_per_pixel_(bytes_per_pixel),
      width_(width),
      height_(height),
      strips_(std::max(1, height / kStripRows)),
      todo_(static_cast<std::size_t>(strips_)) {
    // The caller always takes strips itself, so more than strips_ - 1 helpers could find nothing
    // to do: 8 threads and 67 strips give 7 helpers, while a frame shorter than 32 rows has one
    // strip and gets no helper.
    const int helpers = std::clamp(threads - 1, 0, strips_ - 1);
    for (int helper = 0; helper < helpers; ++helper) helpers_.emplace_back(&BandConverter::Helper, this);
}

BandConverter::~BandConverter() {
    stopping_.store(true);
    // Raising frame_ready_ releases helpers blocked in wait on the old value; they then see
    // stopping_ and return, so the joins below end.
    frame_ready_.fetch_add(1, std::memory_order_release);
    frame_ready_.notify_all();
    for (std::thread& helper : helpers_) helper.join();
}

bool BandConverter::ConvertStrip(int strip) {
    const int top = strip * kStripRows;
    // The last strip takes the remainder: 1080 rows make 67 strips, and strip 66 starts at row
    // 1056 and covers 24 rows.
    const int rows = strip + 1 == strips_ ? height_ - top : kStripRows;
    const uint8_t* source = first_row_ + static_cast<std::ptrdiff_t>(rows_step_) * top;
    uint8_t* y = out_.y + static_cast<std::ptrdiff_t>(out_.y_stride) * top;
    // Chroma planes have half as many rows, and top is always even because kStripRows is, so strip
    // 3 (top 48) writes chroma from row 24.
    uint8_t* u = out_.u + static_cast<std::ptrdiff_t>(out_.u_stride) * (top / 2);
    uint8_t* v = out_.v + static_cast<std::ptrdiff_t>(out_.v_stride) * (top / 2);
    // libyuv names formats by their value in a little-endian word: its "ARGB" is B, G, R, A
    // in memory and its "RGB24" is B, G, R.
    const int result = bytes_per_pixel_ == 4 ? libyuv::ARGBToI420(source, rows_step_, y, out_.y_stride, u,
                                                                  out_.u_stride, v, out_.v_stride, width_, rows)
                                             : libyuv::RGB24ToI420(source, rows_step_, y, out_.y_stride, u,
                                                                   out_.u_stride, v, out_.v_stride, width_, rows);
    return result == 0;
}

void BandConverter::ConvertStrips(uint32_t frame) {
    uint64_t claim = next_.load(std::memory_order_acquire);
    for (;;) {
        // A claim for another frame means this frame's strips are all taken and a newer frame is
        // out; a helper that wakes late for an old frame must not take strips from the new one.
        if (claim >> 32 != frame) return;
        const auto count = static_cast<uint32_t>(claim >> 16) & 0xFFFF;
        const auto listed = static_cast<uint32_t>(claim) & 0xFFFF;
        if (listed >= count) return;
        // Only the low 16-bit index moves; on failure claim holds the fresh value and the frame
        // and count checks run again.
        if (!next_.compare_exchange_weak(claim, claim + 1, std::memory_order_acq_rel, std::memory_order_acquire))
            continue;
        if (!ConvertStrip(todo_[listed])) failed_.store(true, std::memory_order_relaxed);
        // Only the thread that finishes the last listed strip wakes the caller, which is the one
        // thread waiting on done_.
        if (done_.fetch_add(1, std::memory_order_acq_rel) + 1 == static_cast<int>(count)) done_.notify_one();
        claim = next_.load(std::memory_order_acquire);
    }
}

void BandConverter::Helper() {
    uint32_t seen = 0;
    for (;;) {
        // Blocks only while frame_ready_ still equals the last frame joined, so a frame published
        // while this helper was busy is seen at once.
        frame_ready_.wait(seen, std::memory_order_acquire);
        if (stopping_.load()) return;
        // The value is read again after waking, so if several frames went by the helper joins the
        // newest, the only one that can still have strips.
        seen = frame_ready_.load(std::memory_order_acquire);
        ConvertStrips(seen);
    }
}

bool BandConverter::Convert(const uint8_t* first_row, int rows_step, const I420Planes& out) {
    for (int strip = 0; strip < strips_; ++strip) todo_[static_cast<std::size_t>(strip)] = strip;
    count_ = strips_;
    return ConvertListed(first_row, rows_step, out);
}

bool BandConverter::ConvertRows(const uint8_t* first_row, int rows_step, const I420Planes& out,
                                std::span<const RowRange> changed) {
    // The last strip also holds the rows past the last whole one.
    const auto strip_of = [this](int row) { return std::min(row / kStripRows, strips_ - 1); };
    std::vector<bool> wanted(static_cast<std::size_t>(strips_), false);
    for (const RowRange& range : changed) {
        // Ranges are clipped to [0, height_); empty or inverted ones mark no strip.
        const int top = std::max(range.top, 0);
        const int bottom = std::min(range.bottom, height_);
        if (top >= bottom) continue;
        // Rows [10, 40) mark strips 0 to 2; row 1075 of a 1080-row frame goes to strip 66 through
        // the min in strip_of.
        for (int strip = strip_of(top); strip <= strip_of(bottom - 1); ++strip)
            wanted[static_cast<std::size_t>(strip)] = true;
    }
    count_ = 0;
    for (int strip = 0; strip < strips_; ++strip)
        if (wanted[static_cast<std::size_t>(strip)]) todo_[static_cast<std::size_t>(count_++)] = strip;
    // With nothing listed, no frame is published, the helpers are not woken and out keeps its
    // contents.
    if (count_ == 0) return true;
    return ConvertListed(first_row, rows_step, out);
}

bool BandConverter::ConvertListed(const uint8_t* first_row, int rows_step, const I420Planes& out) {
    // No helper touches these: the previous frame's strips are all done and this frame's
    // cannot be taken before next_ announces it.
    first_row_ = first_row;
    rows_step_ = rows_step;
    out_ = out;
    // These resets must come before the release store to next_, which makes them visible to every
    // taker.
    failed_.store(false, std::memory_order_relaxed);
    done_.store(0, std::memory_order_relaxed);
    ++frame_;
    next_.store(Claim(frame_, static_cast<uint32_t>(count_), 0), std::memory_order_release);
    // Without helpers nobody waits on frame_ready_, so publishing there is skipped.
    if (!helpers_.empty()) {
        frame_ready_.store(frame_, std::memory_order_release);
        frame_ready_.notify_all();
    }
    // The caller converts strips too, so the frame finishes even if no helper wakes in time.
    ConvertStrips(frame_);
    for (int done = done_.load(std::memory_order_acquire); done != count_;
         done = done_.load(std::memory_order_acquire)) {
        // wait returns once done_ differs from done, which need not mean every strip is done, so
        // the loop checks again.
        done_.wait(done, std::memory_order_acquire);
    }
    return !failed_.load(std::memory_order_relaxed);
}

}  // namespace mediapack
