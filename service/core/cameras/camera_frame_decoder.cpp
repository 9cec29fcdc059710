#include "service/core/cameras/camera_frame_decoder.h"

#include <climits>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "base/log.h"
#include "service/core/cameras/nv12_frame_section.h"

namespace vantric::service {
namespace {

constexpr const char* kLog = "cameras";

void CopyRows(uint8_t* out, const uint8_t* in, int pitch, int rowBytes, int rows) {
    for (int row = 0; row < rows; ++row)
        std::memcpy(out + static_cast<size_t>(row) * rowBytes, in + static_cast<ptrdiff_t>(row) * pitch, rowBytes);
}

}  // namespace

CameraFrameDecoder::~CameraFrameDecoder() {
    avcodec_free_context(&context_);
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    sws_freeContext(scaler_);
}

bool CameraFrameDecoder::Open() {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec) {
        VLOG_ERROR(kLog, "no H.264 decoder");
        return false;
    }
    context_ = avcodec_alloc_context3(codec);
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (!context_ || !packet_ || !frame_) {
        VLOG_ERROR(kLog, "cannot allocate the H.264 decoder");
        return false;
    }
    context_->pix_fmt = AV_PIX_FMT_NV12;
    context_->flags2 |= AV_CODEC_FLAG2_CHUNKS;
    context_->flags |= AV_CODEC_FLAG_LOW_DELAY;
    context_->thread_count = 1;  // frame threads would hold pictures back: one unit, one picture
    if (const int rc = avcodec_open2(context_, codec, nullptr); rc < 0) {
        VLOG_ERROR(kLog, "cannot open the H.264 decoder: %d", rc);
        return false;
    }
    return true;
}

std::optional<PictureSize> CameraFrameDecoder::Decode(const uint8_t* unit, size_t length) {
    if (!context_ || !unit || length == 0 || length > static_cast<size_t>(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE))
        return std::nullopt;
    padded_.resize(length + AV_INPUT_BUFFER_PADDING_SIZE);
    std::memcpy(padded_.data(), unit, length);
    std::memset(padded_.data() + length, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    packet_->data = padded_.data();
    packet_->size = static_cast<int>(length);
    const int sent = avcodec_send_packet(context_, packet_);
    packet_->data = nullptr;
    packet_->size = 0;
    if (sent < 0) return std::nullopt;
    av_frame_unref(frame_);
    if (avcodec_receive_frame(context_, frame_) < 0) return std::nullopt;
    if (!Nv12FrameBytes(frame_->width, frame_->height)) return std::nullopt;
    if (frame_->format != AV_PIX_FMT_NV12 && !PrepareScaler()) return std::nullopt;
    return PictureSize{frame_->width, frame_->height};
}

bool CameraFrameDecoder::PrepareScaler() {
    if (scaler_ && scalerFormat_ == frame_->format && scalerWidth_ == frame_->width && scalerHeight_ == frame_->height)
        return true;
    sws_freeContext(scaler_);
    scaler_ = sws_getContext(frame_->width, frame_->height, static_cast<AVPixelFormat>(frame_->format), frame_->width,
                             frame_->height, AV_PIX_FMT_NV12, SWS_POINT, nullptr, nullptr, nullptr);
    if (!scaler_) {
        VLOG_WARN(kLog, "no conversion from %s to NV12 at %dx%d",
                  av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame_->format)), frame_->width, frame_->height);
        return false;
    }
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
        CopyRows(chroma, frame_->data[1], frame_->linesize[1], width, height / 2);
        return true;
    }
    uint8_t* planes[4] = {luma, chroma, nullptr, nullptr};
    const int pitches[4] = {width, width, 0, 0};
    return scaler_ && sws_scale(scaler_, frame_->data, frame_->linesize, 0, height, planes, pitches) == height;
}

}  // namespace vantric::service
