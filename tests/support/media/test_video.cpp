/*
 * Builds planar 4:2:0 test pictures, encodes them through FFmpeg's encoder API into one byte
 * vector per packet, and measures what a decoder gives back. EncodeUnits and EncodeSequence both
 * turn their input into a list of picture pointers for EncodeFrames. EncodeFrames configures the
 * codec context from the first picture, copies each picture's planes row by row into one reused
 * frame, and collects packets after every send and after the final flush. Psnr compares a source
 * with a decoded I420 picture, and the two RGB helpers share one matrix routine with BT.601 or
 * BT.709 weights.
 */
#include "tests/support/media/test_video.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

namespace vantric::test {

YuvPicture SolidPicture(int width, int height, uint8_t y, uint8_t u, uint8_t v, bool fullRange) {
    // Chroma planes are a quarter of the luma plane, with odd sizes rounded down: 5x3 gives 15
    // luma samples and 2x1 = 2 samples per chroma plane.
    YuvPicture p{width, height, fullRange, {}, {}, {}};
    p.y.assign(static_cast<size_t>(width) * height, y);
    p.u.assign(static_cast<size_t>(width / 2) * (height / 2), u);
    p.v.assign(static_cast<size_t>(width / 2) * (height / 2), v);
    return p;
}

YuvPicture PatternPicture(int width, int height) {
    YuvPicture p = SolidPicture(width, height, 0, 0, 0);
    // Luma is a horizontal ramp from 32 with a 40-step checkerboard of 64x64 blocks on top. With
    // width 320, col 64 row 0 gives 32 + 32 + 40 = 104. Every value stays below 32 + 160 + 40 =
    // 232, so none overflows a byte.
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col)
            p.y[static_cast<size_t>(row) * width + col] =
                static_cast<uint8_t>(32 + (col * 160 / width) + ((row / 64 + col / 64) % 2) * 40);
    for (int row = 0; row < height / 2; ++row) {
        for (int col = 0; col < width / 2; ++col) {
            // U rises with the row from 64 and V falls with the column from 192, each over fewer
            // than 128 steps, so the two chroma planes carry different patterns.
            p.u[static_cast<size_t>(row) * (width / 2) + col] = static_cast<uint8_t>(64 + row * 128 / (height / 2));
            p.v[static_cast<size_t>(row) * (width / 2) + col] = static_cast<uint8_t>(192 - col * 128 / (width / 2));
        }
    }
    return p;
}

namespace {

// One frame of each picture in turn.
std::vector<std::vector<uint8_t>> EncodeFrames(const std::string& encoder,
                                               const std::vector<const YuvPicture*>& pictures) {
    std::vector<std::vector<uint8_t>> units;
    // An empty list yields no units; otherwise the first picture fixes the size, range and colour
    // tags used for every frame.
    if (pictures.empty()) return units;
    const YuvPicture& picture = *pictures.front();
    const int frames = static_cast<int>(pictures.size());
    av_log_set_level(AV_LOG_ERROR);
    const AVCodec* codec = avcodec_find_encoder_by_name(encoder.c_str());
    // EXPECT is non-fatal, so a missing encoder fails the test and returns an empty list without
    // ending the test body.
    EXPECT_NE(codec, nullptr) << encoder;
    if (!codec) return units;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->width = picture.width;
    context->height = picture.height;
    // Full range uses the JPEG pixel format and range tag, and limited range uses the MPEG ones;
    // without bt709 the colour fields are left unset here.
    context->pix_fmt = picture.fullRange ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
    context->color_range = picture.fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    if (picture.bt709) {
        context->colorspace = AVCOL_SPC_BT709;
        context->color_primaries = AVCOL_PRI_BT709;
        context->color_trc = AVCOL_TRC_BT709;
    }
    context->time_base = {1, 30};
    context->framerate = {30, 1};
    // The GOP spans the whole run, so no key frame is asked for after the first; with no B-frames,
    // packets come out in display order.
    context->gop_size = frames;
    context->max_b_frames = 0;
    av_opt_set(context->priv_data, "preset", "ultrafast", 0);
    av_opt_set(context->priv_data, "tune", "zerolatency", 0);
    // These private encoder options select the fastest preset, no lookahead delay and a low CRF,
    // so decoded pictures stay close to the source for PSNR checks.
    av_opt_set(context->priv_data, "crf", "8", 0);
    if (encoder == "libx265") av_opt_set(context->priv_data, "x265-params", "log-level=error", 0);
    EXPECT_EQ(avcodec_open2(context, codec, nullptr), 0) << encoder;

    AVFrame* frame = av_frame_alloc();
    frame->width = picture.width;
    frame->height = picture.height;
    frame->format = context->pix_fmt;
    frame->color_range = context->color_range;
    frame->colorspace = context->colorspace;
    // The buffer is allocated once with FFmpeg's own line size, which may exceed the width; that
    // is why the planes are copied row by row below.
    EXPECT_EQ(av_frame_get_buffer(frame, 0), 0);
    AVPacket* packet = av_packet_alloc();
    auto drain = [&] {
        while (avcodec_receive_packet(context, packet) == 0) {
            units.emplace_back(packet->data, packet->data + packet->size);
            av_packet_unref(packet);
        }
    };
    for (int i = 0; i < frames; ++i) {
        // The encoder may still reference the previous frame's buffer; making the frame writable
        // gives it fresh data in that case before it is overwritten.
        EXPECT_EQ(av_frame_make_writable(frame), 0);
        const YuvPicture& shown = *pictures[static_cast<size_t>(i)];
        const std::vector<uint8_t>* planes[3] = {&shown.y, &shown.u, &shown.v};
        for (int plane = 0; plane < 3; ++plane) {
            // Planes 1 and 2 are half width and half height, matching SolidPicture's packed
            // layout. Source rows are `width` bytes apart and frame rows are `linesize` bytes
            // apart.
            const int width = plane ? picture.width / 2 : picture.width;
            const int height = plane ? picture.height / 2 : picture.height;
            for (int row = 0; row < height; ++row)
                std::copy_n(planes[plane]->data() + static_cast<size_t>(row) * width, width,
                            frame->data[plane] + static_cast<size_t>(row) * frame->linesize[plane]);
        }
        // The frame index serves as pts in the 1/30 time base.
        frame->pts = i;
        EXPECT_EQ(avcodec_send_frame(context, frame), 0);
        // Draining after every frame takes packets as soon as the encoder emits them; the loop
        // stops at the first non-zero return, such as when the encoder needs more input.
        drain();
    }
    // A null frame flushes the encoder, so delayed packets are collected before the context is
    // freed.
    avcodec_send_frame(context, nullptr);
    drain();
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    return units;
}

}  // namespace

std::vector<std::vector<uint8_t>> EncodeUnits(const std::string& encoder, const YuvPicture& picture, int frames) {
    // The same picture's address is repeated `frames` times, so the picture is stored once and
    // copied into the encoder once per frame.
    return EncodeFrames(encoder, std::vector<const YuvPicture*>(static_cast<size_t>(frames), &picture));
}

std::vector<std::vector<uint8_t>> EncodeSequence(const std::string& encoder, const std::vector<YuvPicture>& pictures) {
    std::vector<const YuvPicture*> sequence;
    // Only pointers are collected; the pictures themselves are not copied.
    for (const YuvPicture& picture : pictures) sequence.push_back(&picture);
    return EncodeFrames(encoder, sequence);
}

// Sums squared differences over every luma sample and both chroma planes, weighting each sample
// equally and reading the decoded planes through their pitches. The source's size drives the
// loops, so the decoded picture must be at least as large.
double Psnr(const YuvPicture& source, const I420Picture& decoded) {
    double squared = 0;
    size_t samples = 0;
    auto add = [&](int a, int b) {
        squared += static_cast<double>(a - b) * (a - b);
        ++samples;
    };
    for (int row = 0; row < source.height; ++row)
        for (int col = 0; col < source.width; ++col)
            add(source.y[static_cast<size_t>(row) * source.width + col],
                decoded.luma()[static_cast<size_t>(row) * decoded.lumaPitch() + col]);
    for (int row = 0; row < source.height / 2; ++row) {
        for (int col = 0; col < source.width / 2; ++col) {
            const size_t at = static_cast<size_t>(row) * decoded.chromaPitch() + col;
            add(source.u[static_cast<size_t>(row) * (source.width / 2) + col], decoded.u()[at]);
            add(source.v[static_cast<size_t>(row) * (source.width / 2) + col], decoded.v()[at]);
        }
    }
    const double mse = squared / static_cast<double>(samples);
    // Identical pictures give an MSE of zero, which is reported as 99 dB rather than infinity; an
    // MSE of 1 gives 10*log10(65025) ≈ 48.1 dB.
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

namespace {

// Y'CbCr to RGB with the matrix of luma weights kr and kb.
Rgb MatrixToRgb(uint8_t y, uint8_t u, uint8_t v, bool fullRange, double kr, double kb) {
    // kg follows from the three weights summing to one: for BT.601, 1 - 0.299 - 0.114 = 0.587.
    const double kg = 1 - kr - kb;
    // Full range spans 0-255 for luma and +-127.5 for chroma; limited 16-235 and 16-240.
    const double luma = fullRange ? y : (y - 16.0) * 255.0 / 219.0;
    // In limited range, luma 16 maps to 0 and 235 to 255, and chroma 16 and 240 map to ±127.5, the
    // full-range span.
    const double chromaScale = fullRange ? 1.0 : 255.0 / 224.0;
    const double cb = (u - 128.0) * chromaScale;
    const double cr = (v - 128.0) * chromaScale;
    // R and B come straight from Cr and Cb, and G is solved from Y = kr R + kg G + kb B. Example
    // with limited BT.601: (235,128,128) gives luma 255 with no chroma, so white (255,255,255).
    const double r = luma + 2 * (1 - kr) * cr;
    const double b = luma + 2 * (1 - kb) * cb;
    const double g = (luma - kr * r - kb * b) / kg;
    // Values are clamped and then rounded to the nearest integer, so out-of-gamut triples land on
    // 0 or 255.
    auto clamp = [](double c) { return static_cast<int>(std::lround(std::clamp(c, 0.0, 255.0))); };
    return {clamp(r), clamp(g), clamp(b)};
}

}  // namespace

Rgb Bt601ToRgb(uint8_t y, uint8_t u, uint8_t v, bool fullRange) {
    return MatrixToRgb(y, u, v, fullRange, 0.299, 0.114);
}

Rgb Bt709ToRgb(uint8_t y, uint8_t u, uint8_t v, bool fullRange) {
    return MatrixToRgb(y, u, v, fullRange, 0.2126, 0.0722);
}

}  // namespace vantric::test
