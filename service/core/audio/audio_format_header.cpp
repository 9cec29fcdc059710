/*
 * Writes the 22-byte format header field by field in big-endian order, deriving block align and
 * byte rate from the channel count and a fixed 32-bit float sample size.
 */
#include "service/core/audio/audio_format_header.h"

#include "base/byte_io.h"

namespace vantric::service {
namespace {

constexpr uint16_t kExtensibleFormatTag = 0xFFFE;
constexpr uint16_t kFloatBits = 32;
constexpr uint16_t kExtensibleExtraSize = 22;

}  // namespace

AudioFormatHeader BuildAudioFormatHeader(uint16_t channels, uint32_t rate, uint32_t periodMs) {
    AudioFormatHeader header{};
    const uint16_t blockAlign = static_cast<uint16_t>(channels * kFloatBits / 8);
    ByteWriter w(header.data(), header.size());
    w.U16Be(kExtensibleFormatTag);
    w.U16Be(channels);
    w.U32Be(rate);
    // For 48 kHz stereo, block align is 2 * 32 / 8 = 8, so this writes 48000 * 8 = 384000.
    w.U32Be(rate * blockAlign);
    w.U16Be(blockAlign);
    w.U16Be(kFloatBits);
    w.U16Be(kExtensibleExtraSize);
    w.U32Be(periodMs);
    return header;
}

}  // namespace vantric::service
