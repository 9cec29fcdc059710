/*
 * Wraps one x264 encoder for a fixed picture size. Create derives a bitrate from the size and
 * rate, opens the encoder with the stream settings, and prepares an I420 input picture whose
 * strides match the packed planes. Encode then points that picture's planes into each caller
 * buffer and encodes it with a rising pts. It copies the output payloads into a member buffer,
 * which the returned span views.
 */
#include "camera_encoder.h"

#include <algorithm>
#include <cstring>

#include "base/log.h"
#include "x264_settings.h"

namespace hwencode {
namespace {

// About a tenth of a bit per pixel and picture: 2.8 Mbit/s for 1280 × 720 at 30.
int BitrateFor(int width, int height, int frameRate) {
    // 4096 × 4096 at 60 gives 100663296 here, which the cap below cuts to 20000000; 640 × 480 at
    // 30 gives 921600.
    const int64_t bits = static_cast<int64_t>(width) * height * frameRate / 10;
    return static_cast<int>(std::min<int64_t>(bits, 20000000));
}

}  // namespace

std::unique_ptr<CameraEncoder> CameraEncoder::Create(int width, int height, int frameRate) {
    std::unique_ptr<CameraEncoder> self(new CameraEncoder());
    self->width_ = width;
    self->height_ = height;
    x264_param_t param;
    if (!mediapack::ApplyStreamSettings(&param, width, height, BitrateFor(width, height, frameRate), frameRate,
                                        mediapack::EncoderThreadCount())) {
        VLOG_ERROR("hwencode", "x264: the low-latency preset is unknown");
        return nullptr;
    }
    self->encoder_ = x264_encoder_open(&param);
    if (!self->encoder_) {
        VLOG_ERROR("hwencode", "x264: the encoder refused %dx%d at %d frames a second", width, height, frameRate);
        return nullptr;
    }
    x264_picture_init(&self->picture_);
    self->picture_.img.i_csp = X264_CSP_I420;
    self->picture_.img.i_plane = 3;
    self->picture_.img.i_stride[0] = width;
    self->picture_.img.i_stride[1] = width / 2;
    self->picture_.img.i_stride[2] = width / 2;
    return self;
}

CameraEncoder::~CameraEncoder() {
    // encoder_ stays null when Create gives up before x264_encoder_open succeeds, and the
    // half-built object is destroyed there.
    if (encoder_) x264_encoder_close(encoder_);
}

std::span<const uint8_t> CameraEncoder::Encode(const std::vector<uint8_t>& picture) {
    const size_t luma = static_cast<size_t>(width_) * height_;
    // A 640 × 480 picture must be exactly 460800 bytes: 307200 of Y, then 76800 each of U and V.
    if (picture.size() != luma * 3 / 2) return {};
    // x264 only reads the planes of the input picture.
    uint8_t* planes = const_cast<uint8_t*>(picture.data());
    picture_.img.plane[0] = planes;
    picture_.img.plane[1] = planes + luma;
    picture_.img.plane[2] = planes + luma + luma / 4;
    picture_.i_pts = nextPts_++;
    x264_nal_t* nals = nullptr;
    int nalCount = 0;
    x264_picture_t out;
    const int size = x264_encoder_encode(encoder_, &nals, &nalCount, &picture_, &out);
    if (size < 0) {
        VLOG_ERROR("hwencode", "x264: a picture was not encoded (%d)", size);
        return {};
    }
    if (size == 0 || nalCount == 0) return {};
    // The payloads of one picture's NAL units follow each other in x264's buffer.
    unit_.assign(nals[0].p_payload, nals[0].p_payload + size);
    // The span views unit_, so it stays valid only until the next Encode.
    return unit_;
}

}  // namespace hwencode
