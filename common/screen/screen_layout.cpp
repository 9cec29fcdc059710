/*
 * Converts capture options to and from their 80-byte little-endian form and writes the 12-byte
 * cursor record. Serializing and parsing both walk the same Fields list, so that list alone fixes
 * the wire order of the twenty fields. A field added to CaptureOptions must also be added there,
 * since kFieldCount fixes the list at 80 / 4 = 20 entries.
 */
#include "common/screen/screen_layout.h"

#include <bit>
#include <cstring>

#include "base/byte_io.h"

namespace vantric::screen {
namespace {

constexpr size_t kFieldCount = kCaptureOptionsBytes / 4;

// Returns pointers into o, so it needs a mutable object; that is why SerializeCaptureOptions works
// on a copy.
std::array<int32_t*, kFieldCount> Fields(CaptureOptions& o) {
    return {&o.MonitorIndex,   &o.ConfigByte2,       &o.MaxLongSide,       &o.MaxShortSide,      &o.FrameRate,
            &o.ConfigByte12,   &o.ChangeDisplayMode, &o.ConfigByte13,      &o.ConfigByte17,      &o.CursorAsIconFile,
            &o.EncoderParam,   &o.MinWidth,          &o.MaxWidth,          &o.MinHeight,         &o.MaxHeight,
            &o.RequestedWidth, &o.RequestedHeight,   &o.StandardCursorIds, &o.CursorMoveUpdates, &o.EncoderCodec};
}

}  // namespace

void WriteCursorRecord(uint8_t* out, uint32_t flags, float x, float y) {
    ByteWriter writer(out, kCursorRecordSize);
    // Flags go out big-endian while X and Y go out little-endian, as the CursorRecord layout
    // requires; bit_cast writes the float's own bits, e.g. 1.0f becomes the u32 0x3F800000.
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
    // Bytes past the first 80 are ignored: the loop reads exactly twenty values.
    if (bytes.size() < kCaptureOptionsBytes) return std::nullopt;
    CaptureOptions options;
    ByteReader reader(bytes);
    for (int32_t* field : Fields(options)) *field = reader.I32Le();
    return options;
}

}  // namespace vantric::screen
