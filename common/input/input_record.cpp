/*
 * Converts InputRecord values to and from the fixed 40-byte little-endian wire layout described in
 * the header. The Make functions fill only the member that the type selects. EncodeInputRecord
 * writes the type, then either that member or the 32 raw union bytes, into a zeroed array.
 * DecodeInputRecord reads them back and keeps raw only for types other than mouse and keyboard.
 */
#include "common/input/input_record.h"

#include "base/byte_io.h"

namespace vantric::input {

InputRecord MakeMouseInput(const MouseInput& mouse) {
    InputRecord record;
    record.type = kInputMouse;
    record.mouse = mouse;
    return record;
}

InputRecord MakeKeyboardInput(uint16_t virtualKey, uint16_t scanCode, uint32_t flags) {
    InputRecord record;
    record.type = kInputKeyboard;
    record.keyboard.virtualKey = virtualKey;
    record.keyboard.scanCode = scanCode;
    record.keyboard.flags = flags;
    return record;
}

// The array starts zeroed, so for a keyboard record the eight bytes after extraInfo (32..39) stay
// zero.
InputBytes EncodeInputRecord(const InputRecord& record) {
    InputBytes bytes{};
    ByteWriter out(bytes.data(), bytes.size());
    out.U32Le(record.type);
    out.Zeros(kInputUnionOffset - 4);
    switch (record.type) {
        case kInputMouse:
            out.U32Le(static_cast<uint32_t>(record.mouse.dx));
            out.U32Le(static_cast<uint32_t>(record.mouse.dy));
            out.U32Le(record.mouse.mouseData);
            out.U32Le(record.mouse.flags);
            out.U32Le(record.mouse.time);
            // 32 - 24 - 4 = 4 zero bytes fill 28..31, so extraInfo lands 8-aligned at offset 32
            // and ends exactly at 40.
            out.Zeros(offsets::kMouseExtraInfo - offsets::kMouseTime - 4);
            out.U64Le(record.mouse.extraInfo);
            break;
        case kInputKeyboard:
            out.U16Le(record.keyboard.virtualKey);
            out.U16Le(record.keyboard.scanCode);
            out.U32Le(record.keyboard.flags);
            out.U32Le(record.keyboard.time);
            // 24 - 16 - 4 = 4 zero bytes fill 20..23; the keyboard member ends at 32.
            out.Zeros(offsets::kKeyExtraInfo - offsets::kKeyTime - 4);
            out.U64Le(record.keyboard.extraInfo);
            break;
        // Hardware and unknown types write their 32 raw bytes back unchanged.
        default: out.Bytes(record.raw.data(), record.raw.size()); break;
    }
    return bytes;
}

std::optional<InputRecord> DecodeInputRecord(std::span<const uint8_t> bytes) {
    if (bytes.size() < kInputRecordSize) return std::nullopt;
    // The reader sees exactly 40 bytes, and anything past them is ignored.
    ByteReader in(bytes.first(kInputRecordSize));
    InputRecord record;
    record.type = in.U32Le();
    // Padding bytes 4..7 are skipped, not checked for zero.
    in.Skip(kInputUnionOffset - 4);
    // A second reader copies the 32 union bytes into raw before the type is looked at, so hardware
    // and unknown types keep them while `in` still stands at offset 8.
    ByteReader body(bytes.subspan(kInputUnionOffset, kInputRecordSize - kInputUnionOffset));
    body.CopyTo(record.raw.data(), record.raw.size());
    switch (record.type) {
        case kInputMouse:
            record.mouse.dx = in.I32Le();
            record.mouse.dy = in.I32Le();
            record.mouse.mouseData = in.U32Le();
            record.mouse.flags = in.U32Le();
            record.mouse.time = in.U32Le();
            in.Skip(offsets::kMouseExtraInfo - offsets::kMouseTime - 4);
            record.mouse.extraInfo = in.U64Le();
            break;
        case kInputKeyboard:
            record.keyboard.virtualKey = in.U16Le();
            record.keyboard.scanCode = in.U16Le();
            record.keyboard.flags = in.U32Le();
            record.keyboard.time = in.U32Le();
            in.Skip(offsets::kKeyExtraInfo - offsets::kKeyTime - 4);
            record.keyboard.extraInfo = in.U64Le();
            break;
        default: break;
    }
    if (!in.ok()) return std::nullopt;
    // Mouse and keyboard records are compared by their fields alone.
    if (record.type == kInputMouse || record.type == kInputKeyboard) record.raw = {};
    return record;
}

}  // namespace vantric::input
