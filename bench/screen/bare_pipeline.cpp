/*
 * Runs one frame at a time through a plain chain of screen grab, colour conversion, H.264 encoding
 * and decoding, and times each stage. BarePipeline's constructor opens the grab, the encoder and
 * the decoder in that order on a private State; RunFrame then reuses them for every frame. The
 * XShm image is the grab target, its pixels feed x264's own picture, and x264's output is copied
 * into one reused AVPacket for libavcodec. If any open step throws, State's destructor releases
 * only what was already set up.
 */
#include "bench/screen/bare_pipeline.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <libyuv/convert.h>

#include "bench/screen/test_screen.h"
#include "x264_settings.h"

namespace vantric::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Length of the span from `from` to `to` in milliseconds, as a fraction.
double Ms(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

}  // namespace

struct BarePipeline::State {
    Display* display = nullptr;
    XImage* image = nullptr;
    XShmSegmentInfo segment{};
    bool attached = false;
    x264_t* encoder = nullptr;
    x264_picture_t picture{};
    bool pictureAllocated = false;
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int64_t pts = 0;

    // Releases in the reverse of opening order; the display closes last because XShmDetach still
    // talks to the server through it.
    ~State() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&decoder);
        if (encoder) x264_encoder_close(encoder);
        if (pictureAllocated) x264_picture_clean(&picture);
        if (attached) XShmDetach(display, &segment);
        if (image) XDestroyImage(image);
        if (segment.shmaddr) shmdt(segment.shmaddr);
        if (display) XCloseDisplay(display);
    }

    void OpenGrab() {
        display = XOpenDisplay(nullptr);
        if (!display) throw std::runtime_error("bare: no X display");
        const int screen = DefaultScreen(display);
        image = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap,
                                nullptr, &segment, kWidth, kHeight);
        if (!image) throw std::runtime_error("bare: no XShm image");
        segment.shmid =
            shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * image->height, IPC_CREAT | 0600);
        if (segment.shmid < 0) throw std::runtime_error("bare: no shared memory");
        segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
        // Marks the segment for removal once every attachment is gone, so it is not left behind if
        // a later step throws or the process ends.
        shmctl(segment.shmid, IPC_RMID, nullptr);
        // shmat signals failure with (void*)-1; resetting shmaddr keeps the destructor from
        // calling shmdt on it.
        if (segment.shmaddr == reinterpret_cast<char*>(-1)) {
            segment.shmaddr = nullptr;
            throw std::runtime_error("bare: shared memory not mapped");
        }
        segment.readOnly = False;
        if (!XShmAttach(display, &segment)) throw std::runtime_error("bare: XShmAttach failed");
        attached = true;
        // Makes the server handle the attach now, before the first grab relies on it.
        XSync(display, False);
    }

    void OpenEncoder(int bitrate) {
        x264_param_t param;
        if (!mediapack::ApplyStreamSettings(&param, kWidth, kHeight, bitrate, mediapack::kDefaultFrameRate,
                                            mediapack::EncoderThreadCount())) {
            throw std::runtime_error("bare: x264 settings refused");
        }
        if (x264_picture_alloc(&picture, X264_CSP_I420, kWidth, kHeight) < 0) {
            throw std::runtime_error("bare: no x264 picture");
        }
        // Set right after the allocation succeeds, so the destructor cleans the picture only if it
        // exists.
        pictureAllocated = true;
        encoder = x264_encoder_open(&param);
        if (!encoder) throw std::runtime_error("bare: x264 did not open");
    }

    // Slice threads and low delay, as the viewer decodes.
    void OpenDecoder() {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        if (!decoder || !packet || !frame) throw std::runtime_error("bare: no H.264 decoder");
        decoder->thread_type = FF_THREAD_SLICE;
        // hardware_concurrency may report 0, so the clamp gives at least 1 thread; a 16-core
        // machine gets 4.
        decoder->thread_count = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 4);
        decoder->flags |= AV_CODEC_FLAG_LOW_DELAY;
        if (avcodec_open2(decoder, codec, nullptr) < 0) throw std::runtime_error("bare: the decoder did not open");
    }
};

// If a step throws, state_ is already built, so its destructor frees whatever the earlier steps
// opened.
BarePipeline::BarePipeline(int bitrate) : state_(std::make_unique<State>()) {
    state_->OpenGrab();
    state_->OpenEncoder(bitrate);
    state_->OpenDecoder();
}

BarePipeline::~BarePipeline() = default;

// The returned times are, in order, grab (t0 to t1), conversion plus x264 (t1 to t2), decode (t2
// to t3) and the whole frame (t0 to t3).
BareFrameTimes BarePipeline::RunFrame() {
    State& s = *state_;
    const auto t0 = Clock::now();
    if (!XShmGetImage(s.display, DefaultRootWindow(s.display), s.image, 0, 0, AllPlanes)) {
        throw std::runtime_error("bare: XShmGetImage failed");
    }
    const auto t1 = Clock::now();
    const x264_image_t& planes = s.picture.img;
    libyuv::ARGBToI420(reinterpret_cast<const uint8_t*>(s.image->data), s.image->bytes_per_line, planes.plane[0],
                       planes.i_stride[0], planes.plane[1], planes.i_stride[1], planes.plane[2], planes.i_stride[2],
                       kWidth, kHeight);
    // Each frame gets the next pts, starting at 0.
    s.picture.i_pts = s.pts++;
    x264_nal_t* nals = nullptr;
    int count = 0;
    x264_picture_t encoded;
    const int size = x264_encoder_encode(s.encoder, &nals, &count, &s.picture, &encoded);
    const auto t2 = Clock::now();
    // A return of 0, meaning the encoder held this frame back, counts as a failure, just as a
    // negative one does.
    if (size <= 0) throw std::runtime_error("bare: x264 gave no unit");
    // x264 writes a frame's NAL units one after another in one buffer; the decoder wants
    // padding after them, so the unit is copied into a packet of its own.
    if (av_new_packet(s.packet, size) < 0) throw std::runtime_error("bare: no packet");
    std::memcpy(s.packet->data, nals[0].p_payload, static_cast<size_t>(size));
    const bool decoded =
        avcodec_send_packet(s.decoder, s.packet) >= 0 && avcodec_receive_frame(s.decoder, s.frame) >= 0;
    // The packet's buffer is freed before any throw, so the same AVPacket can be refilled by
    // av_new_packet on the next frame.
    av_packet_unref(s.packet);
    // A decoder that needs more input before it gives a frame counts as a failed decode.
    if (!decoded) {
        throw std::runtime_error("bare: a unit did not decode");
    }
    const auto t3 = Clock::now();
    return {Ms(t0, t1), Ms(t1, t2), Ms(t2, t3), Ms(t0, t3)};
}

}  // namespace vantric::bench
