#include "common/playback/viewer_decoder.h"

#include <algorithm>
#include <thread>
#include <utility>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "base/log.h"
#include "common/playback/picture_scaling.h"
#include "common/playback/yuv_matrix.h"

namespace vantric {
namespace {

constexpr const char* kLog = "decoder";
constexpr int kMaxSliceThreads = 4;
// Encoders round a monitor's size up to their block size.
constexpr int kAlignmentSlack = 16;

}  // namespace

ViewerDecoder::ViewerDecoder(bool hevc) {
    decoder_.Open({.hevc = hevc,
                   .threads = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, kMaxSliceThreads),
                   .tryHardware = true});
}

void ViewerDecoder::SetMonitorBound(int width, int height) {
    boundWidth_ = std::clamp(width + kAlignmentSlack, 1, kMaxWidth);
    boundHeight_ = std::clamp(height + kAlignmentSlack, 1, kMaxHeight);
}

ViewerDecoder::~ViewerDecoder() { sws_freeContext(converter_); }

bool ViewerDecoder::DecodeUnit(const uint8_t* unit, size_t length, FrameMailbox& mailbox, bool moreWaiting) {
    if (!decoder_.Send(unit, length)) return false;
    const AVFrame* frame = decoder_.Receive();
    if (!frame || !ToPicture(frame, mailbox, moreWaiting)) return false;
    mailbox.Publish();
    return true;
}

bool ViewerDecoder::ToPicture(const AVFrame* frame, FrameMailbox& mailbox, bool moreWaiting) {
    if (frame->width <= 0 || frame->height <= 0) return false;
    if (frame->width > boundWidth_ || frame->height > boundHeight_) {
        if (!std::exchange(refusalLogged_, true))
            VLOG_WARN(kLog, "a %dx%d picture is larger than the host's screens (%dx%d): not shown", frame->width,
                      frame->height, boundWidth_, boundHeight_);
        return false;
    }
    I420Picture& picture = mailbox.WriteSlot();
    // What the hosts' encoders send is handed over as the decoder's own planes, uncopied.
    if (IsFullRange(frame) || !picture.Hold(frame)) return Convert(frame, picture);
    picture.matrix = FrameMatrix(frame);
    // A picture drawn smaller than it is gets scaled here, so that the drawing thread only
    // copies it; but not one that the next, already waiting, will likely replace before it
    // is drawn: the drawing thread scales it if it is the one drawn.
    const FrameMailbox::Size draw = mailbox.DrawSize();
    if (moreWaiting || !ScalesDown(picture.width, picture.height, draw.width, draw.height)) return true;
    if (!ScaleI420(picture, draw.width, draw.height, scaled_)) return false;
    // The drawing side scales the decoded picture anew when the draw size changes while the
    // stream sends nothing (an unchanged desktop).
    scaled_.KeepOriginal(picture);
    std::swap(picture, scaled_);
    return true;
}

bool ViewerDecoder::Convert(const AVFrame* frame, I420Picture& picture) {
    const YuvMatrix matrix = FrameMatrix(frame);
    picture.matrix = matrix;
    picture.Resize(frame->width, frame->height);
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
    uint8_t* planes[4] = {picture.writableLuma(), picture.writableU(), picture.writableV(), nullptr};
    const int pitches[4] = {picture.lumaPitch(), picture.chromaPitch(), picture.chromaPitch(), 0};
    return sws_scale(converter_, frame->data, frame->linesize, 0, frame->height, planes, pitches) == frame->height;
}

}  // namespace vantric
