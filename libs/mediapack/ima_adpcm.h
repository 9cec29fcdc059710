// IMA-ADPCM in the WAV block layout (what FFmpeg decodes as adpcm_ima_wav): the encoder state
// carried from block to block and the block encoder and decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace mediapack {

inline constexpr int kAdpcmMaxChannels = 2;
inline constexpr int kAdpcmMaxStepIndex = 88;

// Frames one block may hold: one 10240-byte packet of 16-bit PCM plus the carried frame.
constexpr int AdpcmMaxFrames(int channels) { return 10240 / (2 * channels) + 1; }
// Bytes of a block that holds `frames` frames (the last group padded to 8 samples).
std::size_t AdpcmBlockSize(int channels, int frames);

class AdpcmEncoder {
public:
    // channels 1 or 2; initial_deltas (or null) give each channel's first step size.
    static std::optional<AdpcmEncoder> Create(int channels, const int32_t* initial_deltas);

    // Encodes `frames` interleaved frames into one block; returns its size, or 0 when frames is
    // out of range. out must hold AdpcmBlockSize(channels, frames) bytes.
    std::size_t EncodeBlock(const int16_t* pcm, int frames, uint8_t* out);

    int channels() const { return channels_; }

private:
    explicit AdpcmEncoder(int channels) : channels_(channels) {}

    int channels_;
    int step_index_[kAdpcmMaxChannels] = {0, 0};
};

// Decodes one block into pcm (interleaved); returns the frames written, 0 for a malformed
// block or one holding more than AdpcmMaxFrames(channels) frames.
int AdpcmDecodeBlock(const uint8_t* block, std::size_t length, int channels, int16_t* pcm);

}  // namespace mediapack
