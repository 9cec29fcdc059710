/*
 * Turns one captured float block into the unit sent to a peer: PCM conversion alone, conversion
 * followed by mediapack's Opus encoder, or IMA-ADPCM, which carries each block's last frame into
 * the next. The PCM and output buffers are allocated once and reused, so a returned span lasts
 * only until the next Encode.
 */
#include "service/core/audio/block_encoder.h"

#include <algorithm>

#include "service/core/audio/sample_conversion.h"

namespace vantric::service {

BlockEncoder::BlockEncoder(Kind kind, int channels, const MediapackApi* api, void* encoder)
    : kind_(kind),
      channels_(channels),
      api_(api),
      encoder_(encoder),
      pcm_(kAudioBufferBytes / sizeof(int16_t)),
      out_(kAudioBufferBytes) {}

size_t PlaceBehindKeptFrame(std::span<const float> block, int channels, std::span<int16_t> pcm) {
    const auto kept = static_cast<size_t>(channels);
    const size_t converted = FloatToPcm16(block, pcm.subspan(kept));
    // For stereo with 1920 converted samples this is (2 + 1920) / 2 = 961 frames; integer division
    // drops a trailing partial frame. On the first call the kept frame is the zeroed buffer's
    // start.
    return (kept + converted) / kept;
}

std::span<const uint8_t> BlockEncoder::Encode(std::span<const float> block) {
    switch (kind_) {
        case Kind::Pcm: {
            const size_t samples = FloatToPcm16(block, pcm_);
            return {reinterpret_cast<const uint8_t*>(pcm_.data()), samples * sizeof(int16_t)};
        }
        case Kind::Adpcm: return EncodeAdpcm(block);
        case Kind::Opus: {
            const size_t samples = FloatToPcm16(block, pcm_);
            // Opus takes frames per channel, e.g. 1920 stereo samples give 960 frames; a
            // non-positive byte count from the encoder yields the empty span.
            const int frames = static_cast<int>(samples) / channels_;
            const int bytes =
                api_->opusEncode(encoder_, pcm_.data(), frames, out_.data(), static_cast<int>(out_.size()));
            if (bytes <= 0) return {};
            return {out_.data(), static_cast<size_t>(bytes)};
        }
    }
    return {};
}

std::span<const uint8_t> BlockEncoder::EncodeAdpcm(std::span<const float> block) {
    const size_t frames = PlaceBehindKeptFrame(block, channels_, pcm_);
    size_t length = 0;
    api_->adpcmEncodeBlock(encoder_, out_.data(), &length, pcm_.data(), static_cast<int>(frames));
    // The last frame opens the next block.
    const auto channels = static_cast<size_t>(channels_);
    // The last whole frame's samples move to the front of pcm_, where the next call's
    // PlaceBehindKeptFrame leaves them untouched.
    std::copy_n(pcm_.begin() + static_cast<long>((frames - 1) * channels), channels, pcm_.begin());
    // The reported length is clamped to the output buffer before the span is built.
    return {out_.data(), std::min(length, out_.size())};
}

}  // namespace vantric::service
