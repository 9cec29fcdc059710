// An emulator as the settings store keeps it, and the 2600-byte record the desktop app reads
// and writes: five UTF-16 fields of 260 characters (key name, display name, EXE path, ROM
// folder, command line), zero-filled behind the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vantric {

inline constexpr uint32_t kEmulatorRecordSize = 2600;
inline constexpr size_t kEmulatorFieldChars = 260;

struct Emulator {
    std::u16string keyName;
    std::u16string displayName;
    std::u16string exePath;
    std::u16string romPath;
    std::u16string commandLine;
    bool operator==(const Emulator&) const = default;
};

// Texts longer than a field are cut to 259 characters.
std::vector<uint8_t> EncodeEmulatorRecord(const Emulator& emulator);
// record holds kEmulatorRecordSize bytes.
Emulator DecodeEmulatorRecord(const uint8_t* record);

}  // namespace vantric
