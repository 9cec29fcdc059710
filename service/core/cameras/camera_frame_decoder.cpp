#include "service/core/cameras/camera_frame_decoder.h"

#include <climits>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "base/log.h"

namespace vantric::service {
namespace {

constexpr const char* kLog = "cameras";
constexpr int kPlaneAlignment = 32;

}  // namespace

CameraFrameDecoder::~CameraFrameDecoder() {
    avcodec_free_context(&context_);
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    sws_freeContext(scaler_);
    av_freep(&nv12_[0]);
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

std::optional<Nv12Planes> CameraFrameDecoder::Decode(const uint8_t* unit, size_t length) {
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
    return ToNv12(frame_);
}

std::optional<Nv12Planes> CameraFrameDecoder::ToNv12(const AVFrame* frame) {
    if (frame->format == AV_PIX_FMT_NV12)
        return Nv12Planes{frame->width, frame->height, frame->data[0], frame->linesize[0], frame->data[1],
                          frame->linesize[1]};
    if (!scaler_ || scalerFormat_ != frame->format || scalerWidth_ != frame->width || scalerHeight_ != frame->height) {
        sws_freeContext(scaler_);
        av_freep(&nv12_[0]);
        scaler_ = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
                                 frame->height, AV_PIX_FMT_NV12, SWS_POINT, nullptr, nullptr, nullptr);
        if (!scaler_ || av_image_alloc(nv12_, nv12Pitch_, frame->width, frame->height, AV_PIX_FMT_NV12,
                                       kPlaneAlignment) < 0) {
            VLOG_WARN(kLog, "no conversion from %s to NV12 at %dx%d",
                      av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame->format)), frame->width, frame->height);
            sws_freeContext(scaler_);
            scaler_ = nullptr;
            return std::nullopt;
        }
        scalerFormat_ = frame->format;
        scalerWidth_ = frame->width;
        scalerHeight_ = frame->height;
    }
    if (sws_scale(scaler_, frame->data, frame->linesize, 0, frame->height, nv12_, nv12Pitch_) != frame->height)
        return std::nullopt;
    return Nv12Planes{frame->width, frame->height, nv12_[0], nv12Pitch_[0], nv12_[1], nv12Pitch_[1]};
}

}  // namespace vantric::service
