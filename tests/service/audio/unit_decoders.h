// Decoders of what a peer receives, so that tests compare real sound: Opus (libopus),
// IMA-ADPCM blocks (mediapack's decoder and FFmpeg's adpcm_ima_wav), PCM. Each gives
// interleaved 16-bit samples of all units in order; ADPCM blocks drop their first frame,
// which repeats the previous block's last.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace vantric::test {

using Units = std::vector<std::vector<uint8_t>>;

std::vector<int16_t> JoinPcm(const Units& units);
std::optional<std::vector<int16_t>> DecodeOpus(const Units& units, int channels);
std::optional<std::vector<int16_t>> DecodeAdpcmWithMediapack(const Units& units, int channels);
std::optional<std::vector<int16_t>> DecodeAdpcmWithFfmpeg(const Units& units, int channels);

}  // namespace vantric::test
