/*
 * Parses the phone's Open and Seek payloads, turns a percent or a fraction of the duration into a
 * seek time in microseconds, and builds the position report.
 */
#include "projector/player/player_messages.h"

#include <cstring>

#include "base/byte_io.h"
#include "base/utf16.h"

namespace vantric::projector {
namespace {

constexpr size_t kMaxUrlChars = 260;

}  // namespace

std::optional<std::string> ParseOpenUrl(std::span<const uint8_t> payload) {
    // The URL text starts after the first six bytes (the unused count and the two unread bytes),
    // so a shorter payload has no URL.
    if (payload.size() < 6) return std::nullopt;
    const std::u16string url = Utf16TextUpToNul(payload.subspan(6), kMaxUrlChars);
    if (url.empty()) return std::nullopt;
    return Utf16ToUtf8(url);
}

std::optional<uint32_t> ParseSeekPercent(std::span<const uint8_t> payload) {
    ByteReader reader(payload);
    const uint32_t percent = reader.U32Be();
    if (!reader.ok()) return std::nullopt;
    return percent;
}

int64_t SeekTarget(int64_t durationUs, uint32_t percent, std::optional<int64_t> startUs) {
    // The percent is divided in single precision: 33 gives 0.33f, about 0.3300000131, so a
    // duration of 100000000 us gives 33000001 us.
    return SeekTargetAt(durationUs, static_cast<float>(percent) / 100.0f, startUs);
}

int64_t SeekTargetAt(int64_t durationUs, double fraction, std::optional<int64_t> startUs) {
    const auto target = static_cast<int64_t>(static_cast<double>(durationUs) * fraction);
    return target + startUs.value_or(0);
}

std::vector<uint8_t> BuildPositionReport(float seconds, uint32_t durationSeconds) {
    std::vector<uint8_t> out;
    ByteWriter writer(out);
    writer.U8(kPositionReport);
    uint32_t bits = 0;
    // The float's bits are copied unchanged and written little-endian, while the duration that
    // follows is big-endian.
    std::memcpy(&bits, &seconds, sizeof bits);
    writer.U32Le(bits);
    writer.U32Be(durationSeconds);
    return out;
}

}  // namespace vantric::projector
