/*
 * Packs an Emulator into the fixed 2600-byte record and back. The record holds five 520-byte
 * fields at fixed offsets: key name, display name, EXE path, ROM folder and command line. Encoding
 * and decoding use the same field indices, so the two always agree on the layout.
 */
#include "common/settings/emulator_record.h"

#include <span>

#include "base/utf16.h"

namespace vantric {
namespace {

constexpr size_t kFieldBytes = kEmulatorFieldChars * 2;
static_assert(5 * kFieldBytes == kEmulatorRecordSize);

void PutField(std::vector<uint8_t>& record, size_t index, const std::u16string& text) {
    // Text is cut to 259 characters so the zero-filled record keeps at least one zero character in
    // the field; e.g. a 300-character path keeps 259 characters (518 bytes), and the last 2 bytes
    // stay 0.
    const std::vector<uint8_t> bytes = Utf16LeBytes(Utf16Prefix(text, kEmulatorFieldChars - 1));
    std::copy(bytes.begin(), bytes.end(), record.begin() + static_cast<std::ptrdiff_t>(index * kFieldBytes));
}

std::u16string GetField(const uint8_t* record, size_t index) {
    // Reads up to the first zero character and never past 260 characters, so a field without a
    // terminator still stays within its own 520 bytes.
    return Utf16TextUpToNul(std::span(record + index * kFieldBytes, kFieldBytes), kEmulatorFieldChars);
}

}  // namespace

std::vector<uint8_t> EncodeEmulatorRecord(const Emulator& emulator) {
    std::vector<uint8_t> record(kEmulatorRecordSize, 0);
    PutField(record, 0, emulator.keyName);
    PutField(record, 1, emulator.displayName);
    PutField(record, 2, emulator.exePath);
    PutField(record, 3, emulator.romPath);
    PutField(record, 4, emulator.commandLine);
    return record;
}

Emulator DecodeEmulatorRecord(const uint8_t* record) {
    return Emulator{GetField(record, 0), GetField(record, 1), GetField(record, 2), GetField(record, 3),
                    GetField(record, 4)};
}

}  // namespace vantric
