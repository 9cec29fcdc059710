#include "common/playback/viewer_decoder.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <libyuv/planar_functions.h>
#include <libyuv/scale.h>

#include "base/log.h"
#include "common/playback/yuv_matrix.h"

namespace vantric {
namespace {

constexpr const char* kLog = "decoder";
constexpr int kMaxSliceThreads = 4;

// VAAPI is tried only where a DRM render node exists; elsewhere it cannot work.
bool HasRenderNode() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        if (entry.path().filename().string().rfind("renderD", 0) == 0) return true;
    }
    return false;
}

}  // namespace

ViewerDecoder::ViewerDecoder(bool hevc) {
    if (!Start(hevc)) avcodec_free_context(&context_);
}

ViewerDecoder::~ViewerDecoder() {
    avcodec_free_context(&context_);
    av_frame_free(&frame_);
    av_frame_free(&downloaded_);
    av_buffer_unref(&hardwareDevice_);
    av_packet_free(&packet_);
    sws_freeContext(converter_);
}

bool ViewerDecoder::Start(bool hevc) {
    const AVCodec* codec = avcodec_find_decoder(hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
    if (!codec) {
        VLOG_ERROR(kLog, "no %s decoder", hevc ? "HEVC" : "H.264");
        return false;
    }
    context_ = avcodec_alloc_context3(codec);
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    downloaded_ = av_frame_alloc();
    if (!context_ || !packet_ || !frame_ || !downloaded_) return false;

    if (HasRenderNode() && av_hwdevice_ctx_create(&hardwareDevice_, AV_HWDEVICE_TYPE_VAAPI, nullptr, nullptr, 0) == 0) {
        context_->hw_device_ctx = av_buffer_ref(hardwareDevice_);
        context_->thread_count = 1;
    } else {
        context_->thread_type = FF_THREAD_SLICE;
        context_->thread_count = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, kMaxSliceThreads);
    }
    context_->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (int rc = avcodec_open2(context_, codec, nullptr); rc < 0) {
        VLOG_ERROR(kLog, "cannot open the %s decoder: %d", codec->name, rc);
        return false;
    }
    return true;
}

bool ViewerDecoder::DecodeUnit(const uint8_t* unit, size_t length, FrameMailbox& mailbox) {
    if (!ready() || !unit || length == 0 || length > static_cast<size_t>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE))
        return false;
    padded_.resize(length + AV_INPUT_BUFFER_PADDING_SIZE);
    std::memcpy(padded_.data(), unit, length);
    std::memset(padded_.data() + length, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    packet_->data = padded_.data();
    packet_->size = static_cast<int>(length);
    const int sent = avcodec_send_packet(context_, packet_);
    packet_->data = nullptr;
    packet_->size = 0;
    if (sent < 0 || avcodec_receive_frame(context_, frame_) < 0) return false;

    const AVFrame* picture = frame_;
    if (frame_->hw_frames_ctx) {
        av_frame_unref(downloaded_);
        if (av_hwframe_transfer_data(downloaded_, frame_, 0) < 0) {
            av_frame_unref(frame_);
            return false;
        }
        picture = downloaded_;
    }
    const bool converted = CopyToI420(picture, mailbox.DrawSize(), mailbox.WriteSlot());
    av_frame_unref(frame_);
    if (converted) mailbox.Publish();
    return converted;
}

bool ViewerDecoder::CopyToI420(const AVFrame* frame, FrameMailbox::Size drawSize, I420Picture& picture) {
    if (frame->width <= 0 || frame->height <= 0) return false;
    const YuvMatrix matrix = FrameMatrix(frame);
    picture.matrix = matrix;
    picture.Resize(frame->width, frame->height);
    if (frame->format == AV_PIX_FMT_YUV420P && !IsFullRange(frame)) {
        // What the hosts' encoders send. A picture drawn smaller than it is gets scaled here,
        // in place of the copy, so that the drawing thread only converts what it shows.
        if (drawSize.width > 0 && drawSize.height > 0 && drawSize.width <= frame->width &&
            drawSize.height <= frame->height && (drawSize.width < frame->width || drawSize.height < frame->height)) {
            picture.Resize(drawSize.width, drawSize.height);
            picture.sourceWidth = frame->width;
            picture.sourceHeight = frame->height;
            return libyuv::I420Scale(frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1],
                                     frame->data[2], frame->linesize[2], frame->width, frame->height,
                                     picture.luma.data(), picture.lumaPitch, picture.u.data(), picture.chromaPitch,
                                     picture.v.data(), picture.chromaPitch, picture.width, picture.height,
                                     libyuv::kFilterBilinear) == 0;
        }
        // Else the decoder's planes are taken as they are.
        return libyuv::I420Copy(frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1],
                                frame->data[2], frame->linesize[2], picture.luma.data(), picture.lumaPitch,
                                picture.u.data(), picture.chromaPitch, picture.v.data(), picture.chromaPitch,
                                frame->width, frame->height) == 0;
    }
    const ConverterInput input{frame->format, frame->width, frame->height, IsFullRange(frame), matrix};
    if (!converter_ || !(input == converterInput_)) {
        sws_freeContext(converter_);
        const auto format = static_cast<AVPixelFormat>(frame->format);
        converter_ = sws_getContext(frame->width, frame->height, format, frame->width, frame->height,
                                    AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
        if (!converter_) {
            VLOG_WARN(kLog, "no conversion from %s to I420", av_get_pix_fmt_name(format));
            return false;
        }
        // Full-range pictures are brought to the limited range the renderer expects.
        const int* coefficients = MatrixCoefficients(matrix);
        sws_setColorspaceDetails(converter_, coefficients, input.fullRange ? 1 : 0, coefficients, 0, 0, 1 << 16,
                                 1 << 16);
        converterInput_ = input;
    }
    uint8_t* planes[4] = {picture.luma.data(), picture.u.data(), picture.v.data(), nullptr};
    const int pitches[4] = {picture.lumaPitch, picture.chromaPitch, picture.chromaPitch, 0};
    return sws_scale(converter_, frame->data, frame->linesize, 0, frame->height, planes, pitches) == frame->height;
}

}  // namespace vantric
