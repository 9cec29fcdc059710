/*
 * Wraps one libavcodec decoder with its reusable packet and frames. Open allocates and opens them,
 * Send copies each unit into a padded buffer and submits it, and Receive pulls the next picture,
 * copying a VAAPI picture down to memory first. Close leaves every pointer null, so Open can call
 * it before allocating and the destructor can call it after a failed Open.
 */
#include "common/decode/video_decoder.h"

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
}

#include "base/log.h"

namespace vantric {
namespace {

constexpr const char* kLog = "decoder";

// VAAPI is tried only where a DRM render node exists; elsewhere it cannot work.
bool HasRenderNode() {
    std::error_code error;
    // The error_code overload makes a missing /dev/dri end the loop without throwing, so the
    // answer is false.
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        // rfind at position 0 is a prefix test: renderD128 matches, card0 does not.
        if (entry.path().filename().string().rfind("renderD", 0) == 0) return true;
    }
    return false;
}

}  // namespace

VideoDecoder::~VideoDecoder() { Close(); }

void VideoDecoder::Close() {
    avcodec_free_context(&context_);
    av_frame_free(&frame_);
    av_frame_free(&downloaded_);
    av_buffer_unref(&hardwareDevice_);
    av_packet_free(&packet_);
}

bool VideoDecoder::Open(const VideoDecoderSetup& setup) {
    // Reopening releases the previous context and device first.
    Close();
    const char* name = setup.hevc ? "HEVC" : "H.264";
    const AVCodec* codec = avcodec_find_decoder(setup.hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
    if (!codec) {
        VLOG_ERROR(kLog, "no %s decoder", name);
        return false;
    }
    context_ = avcodec_alloc_context3(codec);
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    downloaded_ = av_frame_alloc();
    if (!context_ || !packet_ || !frame_ || !downloaded_) {
        VLOG_ERROR(kLog, "cannot allocate the %s decoder", name);
        Close();
        return false;
    }
    // When device creation fails, decoding falls back to software slice threads below.
    if (setup.tryHardware && HasRenderNode() &&
        av_hwdevice_ctx_create(&hardwareDevice_, AV_HWDEVICE_TYPE_VAAPI, nullptr, nullptr, 0) == 0) {
        // The context takes its own reference; hardwareDevice_ keeps another, which Close
        // releases.
        context_->hw_device_ctx = av_buffer_ref(hardwareDevice_);
        context_->thread_count = 1;
    } else {
        context_->thread_type = FF_THREAD_SLICE;
        context_->thread_count = setup.threads;
    }
    if (setup.unitsMayEndMidPicture) context_->flags2 |= AV_CODEC_FLAG2_CHUNKS;
    context_->flags |= AV_CODEC_FLAG_LOW_DELAY;
    context_->max_pixels = kMaxDecodedPixels;
    if (const int rc = avcodec_open2(context_, codec, nullptr); rc < 0) {
        VLOG_ERROR(kLog, "cannot open the %s decoder: %d", name, rc);
        Close();
        return false;
    }
    return true;
}

bool VideoDecoder::Send(const uint8_t* unit, size_t length) {
    // The upper bound keeps the unit plus its padding within the int that packet_->size holds.
    if (!ready() || !unit || length == 0 || length > static_cast<size_t>(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE))
        return false;
    padded_.resize(length + AV_INPUT_BUFFER_PADDING_SIZE);
    std::memcpy(padded_.data(), unit, length);
    std::memset(padded_.data() + length, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    packet_->data = padded_.data();
    packet_->size = static_cast<int>(length);
    const int sent = avcodec_send_packet(context_, packet_);
    // The packet never owns padded_; it is cleared so it does not keep pointing into the vector.
    packet_->data = nullptr;
    packet_->size = 0;
    return sent >= 0;
}

const AVFrame* VideoDecoder::Receive() {
    if (!ready()) return nullptr;
    // Dropping the last picture here is why a returned frame lasts only until the next Receive.
    av_frame_unref(frame_);
    av_frame_unref(downloaded_);
    if (avcodec_receive_frame(context_, frame_) < 0) return nullptr;
    if (!frame_->hw_frames_ctx) return frame_;
    const int copied = av_hwframe_transfer_data(downloaded_, frame_, 0);
    // The hardware surface is released once its copy is made; a failed copy yields nullptr.
    av_frame_unref(frame_);
    return copied < 0 ? nullptr : downloaded_;
}

}  // namespace vantric
