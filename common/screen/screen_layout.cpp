#include "common/screen/screen_layout.h"

#include <bit>
#include <cstring>

#include "common/byte_io.h"

namespace vantric::screen {
namespace {

constexpr size_t kFieldCount = kCaptureOptionsBytes / 4;

std::array<int32_t*, kFieldCount> Fields(CaptureOptions& o) {
    return {&o.MonitorIndex, &o.ConfigByte2,      &o.MaxLongSide,     &o.MaxShortSide,     &o.FrameRate,
            &o.ConfigByte12, &o.ChangeDisplayMode, &o.ConfigByte13,   &o.ConfigByte17,     &o.CursorAsIconFile,
            &o.EncoderParam, &o.MinWidth,          &o.MaxWidth,       &o.MinHeight,        &o.MaxHeight,
            &o.RequestedWidth, &o.RequestedHeight, &o.StandardCursorIds, &o.CursorMoveUpdates, &o.EncoderCodec};
}

}  // namespace

void WriteCursorRecord(uint8_t* out, uint32_t flags, float x, float y) {
    ByteWriter writer(out, kCursorRecordSize);
    writer.U32Be(flags);
    writer.U32Le(std::bit_cast<uint32_t>(x));
    writer.U32Le(std::bit_cast<uint32_t>(y));
}

std::array<uint8_t, kCaptureOptionsBytes> SerializeCaptureOptions(const CaptureOptions& options) {
    std::array<uint8_t, kCaptureOptionsBytes> bytes{};
    CaptureOptions copy = options;
    ByteWriter writer(bytes.data(), bytes.size());
    for (int32_t* field : Fields(copy)) writer.U32Le(static_cast<uint32_t>(*field));
    return bytes;
}

std::optional<CaptureOptions> ParseCaptureOptions(std::span<const uint8_t> bytes) {
    if (bytes.size() < kCaptureOptionsBytes) return std::nullopt;
    CaptureOptions options;
    ByteReader reader(bytes);
    for (int32_t* field : Fields(options)) *field = reader.I32Le();
    return options;
}

std::optional<CaptureOptions> CaptureOptionsFromStreamConfig(std::span<const uint8_t> message) {
    if (message.size() < kStreamConfigMinSize) return std::nullopt;
    const auto byte = [&](size_t at) { return static_cast<int32_t>(message[at]); };
    const auto u32 = [&](size_t at) {
        ByteReader reader(message.subspan(at, 4));
        return reader.I32Be();
    };
    CaptureOptions o;
    o.MonitorIndex = byte(37);
    o.ConfigByte2 = byte(2);
    o.MaxLongSide = u32(4);
    o.MaxShortSide = u32(8);
    o.FrameRate = byte(19) < kMinFrameRate ? kMinFrameRate : byte(19);
    o.ConfigByte12 = byte(12);
    o.ChangeDisplayMode = byte(3);
    o.ConfigByte13 = byte(13);
    o.ConfigByte17 = byte(17);
    o.CursorAsIconFile = byte(18);
    o.EncoderParam = byte(20) > 100 ? 0 : byte(20);
    o.MinWidth = u32(21);
    o.MaxWidth = u32(25);
    o.MinHeight = u32(29);
    o.MaxHeight = u32(33);
    const bool hasRequestedSize = message.size() >= 48;
    o.RequestedWidth = hasRequestedSize ? u32(40) : 0;
    o.RequestedHeight = hasRequestedSize ? u32(44) : 0;
    o.StandardCursorIds = message.size() > 38 ? byte(38) : 0;
    o.CursorMoveUpdates = message.size() > 39 ? byte(39) : 1;
    o.EncoderCodec = message.size() > 48 ? byte(48) : 0;
    return o;
}

}  // namespace vantric::screen
