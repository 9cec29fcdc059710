#include "tests/service/screen/h264_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstring>
#include <limits>

namespace vantric::test {

H264Decoder::H264Decoder() {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    context_ = avcodec_alloc_context3(codec);
    context_->thread_count = 1;
    context_->flags |= AV_CODEC_FLAG_LOW_DELAY;
    avcodec_open2(context_, codec, nullptr);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
}

H264Decoder::~H264Decoder() {
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&context_);
}

std::optional<RgbFrame> H264Decoder::Decode(const std::vector<uint8_t>& unit) {
    if (av_new_packet(packet_, static_cast<int>(unit.size())) != 0) return std::nullopt;
    std::memcpy(packet_->data, unit.data(), unit.size());
    const int sent = avcodec_send_packet(context_, packet_);
    av_packet_unref(packet_);
    if (sent != 0) return std::nullopt;
    if (avcodec_receive_frame(context_, frame_) != 0) return std::nullopt;
    RgbFrame out;
    out.width = frame_->width;
    out.height = frame_->height;
    // swscale may write whole SIMD blocks past a row: convert into padded rows, then pack.
    const int stride = (out.width * 3 + 63) / 64 * 64;
    std::vector<uint8_t> padded(static_cast<size_t>(stride) * (out.height + 1) + 64);
    SwsContext* sws = sws_getContext(out.width, out.height, static_cast<AVPixelFormat>(frame_->format), out.width,
                                     out.height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
    uint8_t* planes[1] = {padded.data()};
    const int strides[1] = {stride};
    sws_scale(sws, frame_->data, frame_->linesize, 0, out.height, planes, strides);
    sws_freeContext(sws);
    out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
    for (int y = 0; y < out.height; ++y) {
        std::memcpy(&out.rgb[static_cast<size_t>(y) * out.width * 3], &padded[static_cast<size_t>(y) * stride],
                    static_cast<size_t>(out.width) * 3);
    }
    av_frame_unref(frame_);
    return out;
}

double Psnr(const RgbFrame& a, const RgbFrame& b) {
    if (a.rgb.size() != b.rgb.size() || a.rgb.empty()) return 0;
    double sum = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) {
        const double d = static_cast<double>(a.rgb[i]) - b.rgb[i];
        sum += d * d;
    }
    if (sum == 0) return std::numeric_limits<double>::infinity();
    const double mse = sum / static_cast<double>(a.rgb.size());
    return 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace vantric::test
