#include "band_converter.h"

#include <algorithm>

#include <libyuv/convert.h>

namespace mediapack {

BandConverter::BandConverter(int bytes_per_pixel, int width, int height, int bands)
    : bytes_per_pixel_(bytes_per_pixel),
      width_(width),
      height_(height),
      band_rows_(std::max(2, (height / std::max(1, bands)) & ~1)),
      bands_(std::max(1, std::min(bands, height / 2))) {
    for (int band = 0; band + 1 < bands_; ++band) workers_.emplace_back(&BandConverter::Worker, this, band);
}

BandConverter::~BandConverter() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

bool BandConverter::ConvertBand(int band) {
    const int top = band * band_rows_;
    const int rows = band + 1 == bands_ ? height_ - top : band_rows_;
    const uint8_t* source = first_row_ + static_cast<std::ptrdiff_t>(rows_step_) * top;
    uint8_t* y = out_.y + static_cast<std::ptrdiff_t>(out_.y_stride) * top;
    uint8_t* u = out_.u + static_cast<std::ptrdiff_t>(out_.u_stride) * (top / 2);
    uint8_t* v = out_.v + static_cast<std::ptrdiff_t>(out_.v_stride) * (top / 2);
    // libyuv names formats by their value in a little-endian word: its "ARGB" is B, G, R, A
    // in memory and its "RGB24" is B, G, R.
    const int result = bytes_per_pixel_ == 4
                           ? libyuv::ARGBToI420(source, rows_step_, y, out_.y_stride, u, out_.u_stride, v,
                                                out_.v_stride, width_, rows)
                           : libyuv::RGB24ToI420(source, rows_step_, y, out_.y_stride, u, out_.u_stride, v,
                                                 out_.v_stride, width_, rows);
    return result == 0;
}

void BandConverter::Worker(int band) {
    uint64_t seen = 0;
    std::unique_lock guard(lock_);
    for (;;) {
        work_ready_.wait(guard, [&] { return stopping_ || generation_ != seen; });
        if (stopping_) return;
        seen = generation_;
        guard.unlock();
        const bool ok = ConvertBand(band);
        guard.lock();
        if (!ok) failed_ = true;
        if (--pending_ == 0) work_done_.notify_one();
    }
}

bool BandConverter::Convert(const uint8_t* first_row, int rows_step, const I420Planes& out) {
    {
        std::lock_guard guard(lock_);
        first_row_ = first_row;
        rows_step_ = rows_step;
        out_ = out;
        failed_ = false;
        pending_ = static_cast<int>(workers_.size());
        ++generation_;
    }
    work_ready_.notify_all();
    const bool own = ConvertBand(bands_ - 1);
    std::unique_lock guard(lock_);
    work_done_.wait(guard, [&] { return pending_ == 0; });
    return own && !failed_;
}

}  // namespace mediapack
