/*
 * Decodes whole H.264 units into packed RGB24 frames and scores two frames by PSNR. Decode feeds
 * one unit to the VideoDecoder and, if that yields a frame, converts it with swscale into rows
 * padded to a multiple of 64 bytes, then copies each row's width × 3 bytes into a tightly packed
 * buffer. RgbFrame::At indexes that packed buffer.
 */
#include "tests/service/screen/h264_decoder.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace vantric::test {

H264Decoder::H264Decoder() {
    // Open failing throws, so a constructed decoder is always usable.
    if (!decoder_.Open({})) throw std::runtime_error("cannot open the H.264 decoder");
}

std::optional<RgbFrame> H264Decoder::Decode(const std::vector<uint8_t>& unit) {
    if (!decoder_.Send(unit.data(), unit.size())) return std::nullopt;
    const AVFrame* frame = decoder_.Receive();
    if (!frame) return std::nullopt;
    RgbFrame out;
    out.width = frame->width;
    out.height = frame->height;
    // swscale may write whole SIMD blocks past a row: convert into padded rows, then pack.
    const int stride = (out.width * 3 + 63) / 64 * 64;
    // One spare row plus 64 bytes of slack lie beyond the last padded row.
    std::vector<uint8_t> padded(static_cast<size_t>(stride) * (out.height + 1) + 64);
    SwsContext* sws = sws_getContext(out.width, out.height, static_cast<AVPixelFormat>(frame->format), out.width,
                                     out.height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
    uint8_t* planes[1] = {padded.data()};
    const int strides[1] = {stride};
    sws_scale(sws, frame->data, frame->linesize, 0, out.height, planes, strides);
    sws_freeContext(sws);
    out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
    for (int y = 0; y < out.height; ++y) {
        std::memcpy(&out.rgb[static_cast<size_t>(y) * out.width * 3], &padded[static_cast<size_t>(y) * stride],
                    static_cast<size_t>(out.width) * 3);
    }
    return out;
}

double Psnr(const RgbFrame& a, const RgbFrame& b) {
    // Frames of different sizes, or empty ones, score 0.
    if (a.rgb.size() != b.rgb.size() || a.rgb.empty()) return 0;
    double sum = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) {
        const double d = static_cast<double>(a.rgb[i]) - b.rgb[i];
        sum += d * d;
    }
    if (sum == 0) return std::numeric_limits<double>::infinity();
    // Mean squared error per channel byte. For example, an MSE of 1 gives 10·log10(65025), about
    // 48.1 dB.
    const double mse = sum / static_cast<double>(a.rgb.size());
    return 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace vantric::test
