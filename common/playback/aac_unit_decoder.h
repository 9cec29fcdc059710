// Decodes the AAC (ADTS) frames of one sound unit with FFmpeg's parser and decoder and hands
// each frame on as interleaved 16-bit PCM at the stream's own rate and channels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "common/playback/pcm_resampler.h"

struct AVCodecContext;
struct AVCodecParserContext;
struct AVFrame;
struct AVPacket;

namespace vantric {

struct PcmFrame {
    std::span<const uint8_t> pcm;
    int rate = 0;
    int channels = 0;
    int samples = 0;  // per channel, as decoded
};

class AacUnitDecoder {
public:
    // Returns false to stop handing on the rest of the current packet's frames.
    using FrameSink = std::function<bool(const PcmFrame&)>;

    AacUnitDecoder();
    ~AacUnitDecoder();
    AacUnitDecoder(const AacUnitDecoder&) = delete;
    AacUnitDecoder& operator=(const AacUnitDecoder&) = delete;

    bool ready() const { return packet_ != nullptr; }

    // 0, or 1 when the parser fails.
    int Decode(const uint8_t* unit, size_t length, const FrameSink& sink);

private:
    void DecodePacket(const FrameSink& sink);

    AVCodecContext* context_ = nullptr;
    AVCodecParserContext* parser_ = nullptr;
    AVPacket* packet_ = nullptr;  // set last: the decoder is ready
    AVFrame* frame_ = nullptr;
    PcmResampler resampler_;
};

}  // namespace vantric
