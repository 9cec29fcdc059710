/*
 * Decodes one unit at a time into one picture and writes it as NV12 into planes the caller
 * provides. Decode sends the unit, keeps the received frame in frame_ and, for frames not already
 * NV12, readies a swscale context; WriteNv12 then works on that same frame, copying NV12 rows
 * directly or converting through the context. The scaler is kept while format and size stay the
 * same.
 */
#include "service/core/cameras/camera_frame_decoder.h"

#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "base/log.h"
#include "service/core/cameras/nv12_frame_section.h"

namespace vantric::service {
namespace {

constexpr const char* kLog = "cameras";

// Packs rows: reads at the frame's pitch and writes at rowBytes, dropping any padding at the end
// of each source row.
void CopyRows(uint8_t* out, const uint8_t* in, int pitch, int rowBytes, int rows) {
    for (int row = 0; row < rows; ++row)
        std::memcpy(out + static_cast<size_t>(row) * rowBytes, in + static_cast<ptrdiff_t>(row) * pitch, rowBytes);
}

}  // namespace

CameraFrameDecoder::~CameraFrameDecoder() { sws_freeContext(scaler_); }

bool CameraFrameDecoder::Open() {
    // One thread: frame threads would hold pictures back; one unit, one picture.
    return decoder_.Open({.threads = 1, .unitsMayEndMidPicture = true});
}

std::optional<PictureSize> CameraFrameDecoder::Decode(const uint8_t* unit, size_t length) {
    if (!decoder_.Send(unit, length)) return std::nullopt;
    frame_ = decoder_.Receive();
    // A frame that Nv12FrameBytes does not accept is dropped here, before any scaler is built for
    // it.
    if (!frame_ || !Nv12FrameBytes(frame_->width, frame_->height)) return std::nullopt;
    if (frame_->format != AV_PIX_FMT_NV12 && !PrepareScaler()) return std::nullopt;
    return PictureSize{frame_->width, frame_->height};
}

bool CameraFrameDecoder::PrepareScaler() {
    // Any change of pixel format, width or height frees the old context and builds a new one.
    if (scaler_ && scalerFormat_ == frame_->format && scalerWidth_ == frame_->width && scalerHeight_ == frame_->height)
        return true;
    sws_freeContext(scaler_);
    // Input and output sizes are equal, so only the pixel format changes; SWS_POINT takes the
    // nearest sample without filtering.
    scaler_ = sws_getContext(frame_->width, frame_->height, static_cast<AVPixelFormat>(frame_->format), frame_->width,
                             frame_->height, AV_PIX_FMT_NV12, SWS_POINT, nullptr, nullptr, nullptr);
    if (!scaler_) {
        VLOG_WARN(kLog, "no conversion from %s to NV12 at %dx%d",
                  av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame_->format)), frame_->width, frame_->height);
        return false;
    }
    // The key is recorded only after success, so a failed build leaves scaler_ null and the next
    // frame tries again.
    scalerFormat_ = frame_->format;
    scalerWidth_ = frame_->width;
    scalerHeight_ = frame_->height;
    return true;
}

bool CameraFrameDecoder::WriteNv12(uint8_t* luma, uint8_t* chroma) {
    if (!frame_ || !Nv12FrameBytes(frame_->width, frame_->height)) return false;
    const int width = frame_->width;
    const int height = frame_->height;
    if (frame_->format == AV_PIX_FMT_NV12) {
        CopyRows(luma, frame_->data[0], frame_->linesize[0], width, height);
        // The interleaved UV plane has height / 2 rows of width bytes, e.g. 360 rows of 1280 for
        // 1280x720.
        CopyRows(chroma, frame_->data[1], frame_->linesize[1], width, height / 2);
        return true;
    }
    uint8_t* planes[4] = {luma, chroma, nullptr, nullptr};
    // Destination planes are packed at the picture's width, the same layout the copy path writes.
    const int pitches[4] = {width, width, 0, 0};
    // Success means sws_scale reported every one of the height rows written.
    return scaler_ && sws_scale(scaler_, frame_->data, frame_->linesize, 0, height, planes, pitches) == height;
}

}  // namespace vantric::service
