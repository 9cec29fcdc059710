// One captured block of float samples to one unit for the peer: 16-bit PCM, an IMA-ADPCM
// block, or an Opus packet. The encoders are mediapack's and belong to the caller.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "libs/mediapack/binding/mediapack_binding.h"

namespace vantric::service {

// The PCM buffer and the encoded output are this size; a block is cut to fit.
inline constexpr size_t kAudioBufferBytes = 10240;

class BlockEncoder {
public:
    enum class Kind { Pcm, Adpcm, Opus };

    // `api` and `encoder` (an ADPCM context or an Opus encoder; unused for PCM) outlive this.
    BlockEncoder(Kind kind, int channels, const MediapackApi* api = nullptr, void* encoder = nullptr);

    Kind kind() const { return kind_; }
    // The unit for one block of interleaved samples; empty when the encoder refused it.
    // Valid until the next call.
    std::span<const uint8_t> Encode(std::span<const float> block);

private:
    std::span<const uint8_t> EncodeAdpcm(std::span<const float> block);

    Kind kind_;
    int channels_;
    const MediapackApi* api_;
    void* encoder_;
    std::vector<int16_t> pcm_;  // kAudioBufferBytes
    std::vector<uint8_t> out_;  // kAudioBufferBytes
};

// ADPCM input: the kept frame (the previous block's last) stays at the start of `pcm`, the
// block is converted behind it, as much as fits in the rest of `pcm`. Returns the frames
// now in `pcm`, the kept one included.
size_t PlaceBehindKeptFrame(std::span<const float> block, int channels, std::span<int16_t> pcm);

}  // namespace vantric::service
