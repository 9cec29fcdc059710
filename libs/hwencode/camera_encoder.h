// x264 for the camera stream: packed YUV 4:2:0 pictures in, one Annex B unit out per picture.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

extern "C" {
#include <x264.h>
}

namespace hwencode {

class CameraEncoder {
public:
    // nullptr (logged) when x264 refuses the size or rate.
    static std::unique_ptr<CameraEncoder> Create(int width, int height, int frameRate);
    ~CameraEncoder();
    CameraEncoder(const CameraEncoder&) = delete;
    CameraEncoder& operator=(const CameraEncoder&) = delete;

    // The unit of one picture (width × height × 3 / 2 bytes); empty when x264 gave none.
    std::span<const uint8_t> Encode(const std::vector<uint8_t>& picture);

private:
    CameraEncoder() = default;

    x264_t* encoder_ = nullptr;
    x264_picture_t picture_{};
    int width_ = 0;
    int height_ = 0;
    int64_t nextPts_ = 0;
    std::vector<uint8_t> unit_;
};

}  // namespace hwencode
