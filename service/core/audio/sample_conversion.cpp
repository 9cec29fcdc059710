/*
 * Scales float samples to 16-bit PCM one by one, clamping first so that out-of-range input
 * saturates: 1.5 gives 32767, -1.0 gives -32767, 0.5 gives 16383.
 */
#include "service/core/audio/sample_conversion.h"

#include <algorithm>
#include <cmath>

namespace vantric::service {

int16_t FloatToPcm16(float sample) {
    if (std::isnan(sample)) return 0;
    return static_cast<int16_t>(std::clamp(sample, -1.0f, 1.0f) * 32767.0f);
}

size_t FloatToPcm16(std::span<const float> in, std::span<int16_t> out) {
    const size_t n = std::min(in.size(), out.size());
    for (size_t i = 0; i < n; ++i) out[i] = FloatToPcm16(in[i]);
    return n;
}

}  // namespace vantric::service
