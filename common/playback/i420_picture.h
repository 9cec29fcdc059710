// One decoded picture in planar Y'CbCr 4:2:0 (I420, limited range): the luma plane, then the
// U and V planes at half width and half height, and the colour matrix its values were made
// with. Planar as the decoders give it, so it is uploaded without reordering. Its planes are
// either its own (Resize, then written) or a decoded frame's, held by reference (Hold) so
// that the decoder's picture is drawn without a copy.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/playback/yuv_matrix.h"

struct AVFrame;

namespace vantric {

class I420Picture {
public:
    int width = 0;
    int height = 0;
    // The stream's picture size; larger than width x height when the picture was scaled
    // down for drawing. Its shape places the picture in the window.
    int sourceWidth = 0;
    int sourceHeight = 0;
    YuvMatrix matrix = YuvMatrix::Bt601;

    // Sizes its own planes for a width x height picture of that source size, letting go of
    // a held frame; keeps the buffers' capacity.
    void Resize(int newWidth, int newHeight);
    // Takes the frame's planes by reference, letting go of the frame held before: the frame
    // stays unchanged while held, also after its decoder moved on or closed. Only a YUV 4:2:0
    // frame whose U and V rows have one pitch; false otherwise, for its planes to be filled
    // after Resize instead.
    bool Hold(const AVFrame* frame);
    bool holdsFrame() const;
    // A picture scaled from `from` keeps the frame `from` holds (by reference, until this
    // picture is written again), so that it can be scaled anew for another draw size.
    void KeepOriginal(const I420Picture& from);
    // Makes this picture hold the frame `scaled` was scaled from, at its own size and with
    // its matrix; false when `scaled` kept none.
    bool HoldOriginalOf(const I420Picture& scaled);

    const uint8_t* luma() const;
    const uint8_t* u() const;
    const uint8_t* v() const;
    int lumaPitch() const;    // bytes per luma row
    int chromaPitch() const;  // bytes per U row and per V row
    // Its own planes, to write after Resize.
    uint8_t* writableLuma() { return luma_.data(); }
    uint8_t* writableU() { return u_.data(); }
    uint8_t* writableV() { return v_.data(); }

    int chromaWidth() const { return (width + 1) / 2; }
    int chromaHeight() const { return (height + 1) / 2; }

private:
    struct FrameRelease {
        void operator()(AVFrame* frame) const;
    };

    int lumaPitch_ = 0;
    int chromaPitch_ = 0;
    std::vector<uint8_t> luma_;
    std::vector<uint8_t> u_;
    std::vector<uint8_t> v_;
    std::unique_ptr<AVFrame, FrameRelease> frame_;     // while it has planes: the frame held
    std::unique_ptr<AVFrame, FrameRelease> original_;  // while it has planes: the frame scaled from
};

}  // namespace vantric
