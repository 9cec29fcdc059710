// Converts decoded sound of any layout, sample format and rate to interleaved signed
// 16-bit samples at a chosen rate. The output buffer grows to what each input needs.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

struct AVChannelLayout;
struct SwrContext;

namespace vantric {

class PcmResampler {
public:
    PcmResampler() = default;
    ~PcmResampler();
    PcmResampler(const PcmResampler&) = delete;
    PcmResampler& operator=(const PcmResampler&) = delete;

    // Output: the default layout of `outChannels`, signed 16-bit, `outRate`. False (logged)
    // when the resampler cannot be made.
    bool Configure(const AVChannelLayout& inLayout, int inFormat, int inRate, int outChannels, int outRate);
    bool configured() const { return context_ != nullptr; }

    // Converts `samples` samples per channel; the PCM stays valid until the next call. Empty
    // on failure (logged).
    std::span<const uint8_t> Convert(const uint8_t* const* planes, int samples);

private:
    SwrContext* context_ = nullptr;
    int outChannels_ = 0;
    std::vector<uint8_t> output_;
};

}  // namespace vantric
