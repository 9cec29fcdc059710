/*
 * Wraps one libswresample context that Configure makes and Convert uses; Convert writes into a
 * member buffer that it resizes on every call.
 */
#include "common/playback/pcm_resampler.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include "base/log.h"

namespace vantric {
namespace {

constexpr const char* kLog = "sound";

}  // namespace

PcmResampler::~PcmResampler() { swr_free(&context_); }

bool PcmResampler::Configure(const AVChannelLayout& inLayout, int inFormat, int inRate, int outChannels, int outRate) {
    // Reconfiguring frees the previous context first; on any failure it is left null, so
    // configured() reads false.
    swr_free(&context_);
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, outChannels);
    // FFmpeg 5.1 takes the input layout through a non-const pointer; it only reads it.
    int rc =
        swr_alloc_set_opts2(&context_, &outLayout, AV_SAMPLE_FMT_S16, outRate, const_cast<AVChannelLayout*>(&inLayout),
                            static_cast<AVSampleFormat>(inFormat), inRate, 0, nullptr);
    av_channel_layout_uninit(&outLayout);
    // swr_init runs only when the context was allocated.
    if (rc == 0) rc = swr_init(context_);
    if (rc < 0) {
        VLOG_ERROR(kLog, "cannot make a resampler: %d", rc);
        swr_free(&context_);
        return false;
    }
    // Convert uses the output channel count to turn sample counts into byte counts.
    outChannels_ = outChannels;
    return true;
}

std::span<const uint8_t> PcmResampler::Convert(const uint8_t* const* planes, int samples) {
    if (!context_ || samples < 0) return {};
    // Room for everything this input can give, with what the resampler still holds.
    const int room = swr_get_out_samples(context_, samples);
    if (room < 0) return {};
    // Bytes are samples per channel * channels * 2 for 16-bit output.
    output_.resize(static_cast<size_t>(room) * outChannels_ * 2);
    uint8_t* out = output_.data();
    const int converted = swr_convert(context_, &out, room, const_cast<const uint8_t**>(planes), samples);
    if (converted < 0) {
        VLOG_WARN(kLog, "swr_convert error %d", converted);
        return {};
    }
    // For example, 882 converted stereo samples give 3528 bytes.
    return {output_.data(), static_cast<size_t>(converted) * outChannels_ * 2};
}

}  // namespace vantric
