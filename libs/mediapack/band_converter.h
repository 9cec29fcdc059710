// Packed BGR24/BGRA frames to I420 of the same size, cut into horizontal bands that a few
// long-lived threads convert at once (libyuv's SIMD row converters). The caller's thread
// converts one band itself.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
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

class BandConverter {
public:
    // bytes_per_pixel 3 (BGR24) or 4 (BGRA); width and height even.
    BandConverter(int bytes_per_pixel, int width, int height, int bands);
    ~BandConverter();
    BandConverter(const BandConverter&) = delete;
    BandConverter& operator=(const BandConverter&) = delete;

    // rows_step is the distance in bytes from one row to the next (negative for a bottom-up
    // image, whose first row is then its last in memory). False when a band failed.
    bool Convert(const uint8_t* first_row, int rows_step, const I420Planes& out);

private:
    bool ConvertBand(int band);
    void Worker(int band);

    const int bytes_per_pixel_;
    const int width_;
    const int height_;
    const int band_rows_;  // even; the last band takes the rest
    const int bands_;

    std::mutex lock_;
    std::condition_variable work_ready_;
    std::condition_variable work_done_;
    uint64_t generation_ = 0;
    int pending_ = 0;
    bool failed_ = false;
    bool stopping_ = false;
    const uint8_t* first_row_ = nullptr;
    int rows_step_ = 0;
    I420Planes out_{};
    std::vector<std::thread> workers_;
};

}  // namespace mediapack
