/*
 * Backs a picture either with its own row-aligned plane buffers or with a reference to an FFmpeg
 * frame; the accessors give the held frame's planes and pitches while it has data and the own
 * buffers otherwise. Resize and Hold each drop the held and original frames first, so a slot
 * written again lets go of what it held. KeepOriginal and HoldOriginalOf carry a reference to the
 * unscaled frame from one picture to another so that it can be scaled again.
 */
#include "common/playback/i420_picture.h"

#include <cstddef>

extern "C" {
#include <libavutil/frame.h>
}

namespace vantric {
namespace {

// Row pitches aligned for the converters' vector code.
constexpr int kPitchAlignment = 64;

// Rounds up to a multiple of 64: 1920 stays 1920, 1000 becomes 1024.
int AlignedPitch(int bytes) { return (bytes + kPitchAlignment - 1) / kPitchAlignment * kPitchAlignment; }

}  // namespace

void I420Picture::FrameRelease::operator()(AVFrame* frame) const { av_frame_free(&frame); }

void I420Picture::Resize(int newWidth, int newHeight) {
    if (frame_) av_frame_unref(frame_.get());
    if (original_) av_frame_unref(original_.get());
    // The source size starts equal to the picture size; a scaler overwrites it afterwards.
    width = sourceWidth = newWidth;
    height = sourceHeight = newHeight;
    lumaPitch_ = AlignedPitch(width);
    chromaPitch_ = AlignedPitch(chromaWidth());
    // resize keeps the vectors' capacity, so a smaller picture reuses the larger buffers.
    luma_.resize(static_cast<size_t>(lumaPitch_) * height);
    u_.resize(static_cast<size_t>(chromaPitch_) * chromaHeight());
    v_.resize(static_cast<size_t>(chromaPitch_) * chromaHeight());
}

bool I420Picture::Hold(const AVFrame* frame) {
    // One chromaPitch() serves both U and V, so frames whose U and V pitches differ are refused,
    // as is anything not planar 4:2:0.
    if (frame->format != AV_PIX_FMT_YUV420P || frame->width <= 0 || frame->height <= 0 || frame->linesize[0] <= 0 ||
        frame->linesize[1] <= 0 || frame->linesize[1] != frame->linesize[2])
        return false;
    if (!frame_) frame_.reset(av_frame_alloc());
    if (!frame_) return false;
    // The holder is emptied before taking the new reference, and the kept original is dropped
    // along with the old frame.
    av_frame_unref(frame_.get());
    if (original_) av_frame_unref(original_.get());
    if (av_frame_ref(frame_.get(), frame) < 0) return false;
    width = sourceWidth = frame->width;
    height = sourceHeight = frame->height;
    return true;
}

void I420Picture::KeepOriginal(const I420Picture& from) {
    if (!from.holdsFrame()) return;
    if (!original_) original_.reset(av_frame_alloc());
    if (!original_) return;
    av_frame_unref(original_.get());
    // On failure the holder is left empty, which HoldOriginalOf reads as no original kept.
    if (av_frame_ref(original_.get(), from.frame_.get()) < 0) av_frame_unref(original_.get());
}

bool I420Picture::HoldOriginalOf(const I420Picture& scaled) {
    // A kept original counts only if it has planes; Hold then sets width, height and the source
    // size from it.
    if (!scaled.original_ || !scaled.original_->data[0] || !Hold(scaled.original_.get())) return false;
    matrix = scaled.matrix;
    return true;
}

bool I420Picture::holdsFrame() const { return frame_ && frame_->data[0]; }
const uint8_t* I420Picture::luma() const { return holdsFrame() ? frame_->data[0] : luma_.data(); }
const uint8_t* I420Picture::u() const { return holdsFrame() ? frame_->data[1] : u_.data(); }
const uint8_t* I420Picture::v() const { return holdsFrame() ? frame_->data[2] : v_.data(); }
int I420Picture::lumaPitch() const { return holdsFrame() ? frame_->linesize[0] : lumaPitch_; }
int I420Picture::chromaPitch() const { return holdsFrame() ? frame_->linesize[1] : chromaPitch_; }

}  // namespace vantric
