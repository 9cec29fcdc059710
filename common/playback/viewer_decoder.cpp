#include "common/playback/viewer_decoder.h"

#include <algorithm>
#include <thread>

extern "C" {
#include <libavutil/frame.h>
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

}  // namespace

ViewerDecoder::ViewerDecoder(bool hevc) {
    decoder_.Open({.hevc = hevc,
                   .threads = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, kMaxSliceThreads),
                   .tryHardware = true});
}

ViewerDecoder::~ViewerDecoder() { sws_freeContext(converter_); }

bool ViewerDecoder::DecodeUnit(const uint8_t* unit, size_t length, FrameMailbox& mailbox) {
    if (!decoder_.Send(unit, length)) return false;
    const AVFrame* frame = decoder_.Receive();
    if (!frame) return false;
    const bool converted = CopyToI420(frame, mailbox.DrawSize(), mailbox.WriteSlot());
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
        return libyuv::I420Copy(frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1], frame->data[2],
                                frame->linesize[2], picture.luma.data(), picture.lumaPitch, picture.u.data(),
                                picture.chromaPitch, picture.v.data(), picture.chromaPitch, frame->width,
                                frame->height) == 0;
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
