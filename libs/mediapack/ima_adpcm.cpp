/*
 * Encodes and decodes IMA ADPCM blocks of interleaved 16-bit samples. A block starts with a 4-byte
 * header per channel (first sample little-endian, step index, a zero byte), then groups in which
 * each channel has 4 bytes carrying 8 samples, low nibble first, so a block holds 1 + 8 * groups
 * frames. Encoder and decoder share ChannelState, so the encoder tracks exactly the predictor the
 * decoder rebuilds. AdpcmEncoder carries each channel's step index from one block to the next,
 * while the predictor restarts from each block's first sample.
 */
#include "ima_adpcm.h"

#include <algorithm>
#include <cstdlib>

namespace mediapack {
namespace {

constexpr int16_t kStepTable[kAdpcmMaxStepIndex + 1] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Magnitudes 0 to 3 lower the step index by one and 4 to 7 raise it by 2, 4, 6 or 8; the sign bit
// makes no difference.
constexpr int8_t kIndexAdjust[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

constexpr int kSamplesPerGroup = 8;
constexpr int kGroupBytes = 4;
constexpr int kHeaderBytes = 4;

// Predictor and step index of one channel within a block.
struct ChannelState {
    int predictor;
    int index;

    // Applies one nibble exactly as the decoder does and returns the new sample.
    int16_t Expand(int nibble) {
        int step = kStepTable[index];
        // Magnitude m rebuilds (2m + 1) / 8 of a step: step 16 with nibble 3 adds (7 * 16) >> 3 =
        // 14.
        int diff = ((2 * (nibble & 7) + 1) * step) >> 3;
        // Clamping keeps the predictor in 16-bit range instead of letting it wrap.
        predictor = std::clamp((nibble & 8) ? predictor - diff : predictor + diff, -32768, 32767);
        index = std::clamp(index + kIndexAdjust[nibble], 0, kAdpcmMaxStepIndex);
        return static_cast<int16_t>(predictor);
    }

    // Picks the nibble whose reconstruction lies nearest to sample and applies it.
    int Quantize(int sample) {
        int step = kStepTable[index];
        int diff = sample - predictor;
        int nibble = 0;
        if (diff < 0) {
            nibble = 8;
            diff = -diff;
        }
        // The magnitude is diff counted in quarter steps, capped at 7: step 16 and diff 30 give
        // 120 / 16 = 7, which Expand turns back into (15 * 16) >> 3 = 30.
        nibble |= std::min(7, diff * 4 / step);
        // Applying the nibble keeps the encoder's predictor and index equal to what the decoder
        // will compute.
        Expand(nibble);
        return nibble;
    }
};

int StepIndexFor(int32_t delta) {
    // Widening before llabs keeps the most negative int32 from overflowing.
    int64_t magnitude = std::llabs(static_cast<int64_t>(delta));
    int index = 0;
    while (index < kAdpcmMaxStepIndex && kStepTable[index] < magnitude) ++index;
    return index;
}

// Rounds the frames after the first up to whole groups: 1 frame needs 0 groups, 10 frames need 2,
// 1017 frames need 127.
int GroupsFor(int frames) { return (frames - 1 + kSamplesPerGroup - 1) / kSamplesPerGroup; }

}  // namespace

std::size_t AdpcmBlockSize(int channels, int frames) {
    // For 2 channels and 1017 frames this gives 2 * (4 + 127 * 4) = 1024 bytes.
    return static_cast<std::size_t>(channels) * (kHeaderBytes + GroupsFor(frames) * kGroupBytes);
}

std::optional<AdpcmEncoder> AdpcmEncoder::Create(int channels, const int32_t* initial_deltas) {
    if (channels < 1 || channels > kAdpcmMaxChannels) return std::nullopt;
    AdpcmEncoder encoder(channels);
    // Without initial_deltas the step indexes keep the values the constructor gave them.
    if (initial_deltas) {
        for (int ch = 0; ch < channels; ++ch) encoder.step_index_[ch] = StepIndexFor(initial_deltas[ch]);
    }
    return encoder;
}

std::size_t AdpcmEncoder::EncodeBlock(const int16_t* pcm, int frames, uint8_t* out) {
    // A frame count outside 1 to AdpcmMaxFrames(channels_) writes nothing and returns 0.
    if (frames < 1 || frames > AdpcmMaxFrames(channels_)) return 0;
    const int groups = GroupsFor(frames);
    uint8_t* cursor = out;
    ChannelState state[kAdpcmMaxChannels];
    for (int ch = 0; ch < channels_; ++ch) {
        int16_t first = pcm[ch];
        // The predictor starts exactly at the first sample, which the header stores whole, so the
        // first frame is lossless.
        state[ch] = {first, step_index_[ch]};
        cursor[0] = static_cast<uint8_t>(static_cast<uint16_t>(first) & 0xFF);
        cursor[1] = static_cast<uint8_t>(static_cast<uint16_t>(first) >> 8);
        cursor[2] = static_cast<uint8_t>(step_index_[ch]);
        // The decoder refuses a block whose fourth header byte is not zero.
        cursor[3] = 0;
        cursor += kHeaderBytes;
    }
    for (int group = 0; group < groups; ++group) {
        for (int ch = 0; ch < channels_; ++ch) {
            for (int k = 0; k < kSamplesPerGroup; k += 2) {
                int frame = 1 + group * kSamplesPerGroup + k;
                // Past the end, the last frame is repeated to fill the group.
                int16_t low = pcm[std::min(frame, frames - 1) * channels_ + ch];
                int16_t high = pcm[std::min(frame + 1, frames - 1) * channels_ + ch];
                int low_nibble = state[ch].Quantize(low);
                int high_nibble = state[ch].Quantize(high);
                *cursor++ = static_cast<uint8_t>(low_nibble | (high_nibble << 4));
            }
        }
    }
    // Only the step index outlives the block; it goes into the next block's headers.
    for (int ch = 0; ch < channels_; ++ch) step_index_[ch] = state[ch].index;
    return static_cast<std::size_t>(cursor - out);
}

int AdpcmDecodeBlock(const uint8_t* block, std::size_t length, int channels, int16_t* pcm) {
    if (channels < 1 || channels > kAdpcmMaxChannels) return 0;
    const std::size_t header = static_cast<std::size_t>(channels) * kHeaderBytes;
    if (length < header) return 0;
    // Only whole groups count; trailing bytes of a partial group are ignored.
    const std::size_t groups = (length - header) / header;
    // Blocks longer than AdpcmMaxFrames(channels) allows are refused, so no more than that many
    // frames are ever written to pcm.
    if (groups > static_cast<std::size_t>(AdpcmMaxFrames(channels) - 1) / kSamplesPerGroup) return 0;
    const int frames = 1 + static_cast<int>(groups) * kSamplesPerGroup;

    ChannelState state[kAdpcmMaxChannels];
    const uint8_t* cursor = block;
    for (int ch = 0; ch < channels; ++ch) {
        int16_t first = static_cast<int16_t>(cursor[0] | (cursor[1] << 8));
        // A step index past the table or a non-zero fourth byte makes the whole block invalid, and
        // 0 is returned.
        if (cursor[2] > kAdpcmMaxStepIndex || cursor[3] != 0) return 0;
        state[ch] = {first, cursor[2]};
        pcm[ch] = first;
        cursor += kHeaderBytes;
    }
    for (std::size_t group = 0; group < groups; ++group) {
        for (int ch = 0; ch < channels; ++ch) {
            // Samples are interleaved: channel ch of frame f sits at pcm[f * channels + ch].
            int16_t* out = pcm + (1 + group * kSamplesPerGroup) * channels + ch;
            for (int k = 0; k < kSamplesPerGroup; k += 2) {
                uint8_t byte = *cursor++;
                out[k * channels] = state[ch].Expand(byte & 0x0F);
                out[(k + 1) * channels] = state[ch].Expand(byte >> 4);
            }
        }
    }
    // The count includes any frames the encoder repeated to fill the last group.
    return frames;
}

}  // namespace mediapack
