// Float samples to the 16-bit PCM that is sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vantric::service {

// One sample: clamped to [-1, 1], times 32767, truncated toward zero; NaN gives 0.
int16_t FloatToPcm16(float sample);
// Converts as many samples as both spans hold; returns that count.
size_t FloatToPcm16(std::span<const float> in, std::span<int16_t> out);

}  // namespace vantric::service
