// The emulator list a peer receives (cut into media packets by the host) and the peer's
// launch request.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantric {

inline constexpr size_t kMaxEmulatorPathChars = 262;
inline constexpr size_t kMaxEmulatorNameChars = 262;
inline constexpr size_t kMaxRomNameChars = 261;

struct EmulatorListEntry {
    std::u16string exePath;
    std::u16string displayName;
    std::vector<std::u16string> roms;
    bool operator==(const EmulatorListEntry&) const = default;
};

// u32 count; per emulator u8 1, the EXE path and the display name (u32 byte count, UTF-16LE,
// no terminator), u32 ROM count and each ROM name the same way. Longer texts are cut to
// their field's character limit.
std::vector<uint8_t> BuildEmulatorList(std::span<const EmulatorListEntry> emulators);
std::optional<std::vector<EmulatorListEntry>> ParseEmulatorList(std::span<const uint8_t> list);

struct EmulatorLaunchMsg {
    std::u16string exePath;
    std::u16string romName;
};
// 07 01, two ignored bytes, the EXE path ended by a UTF-16 NUL, two ignored bytes, the ROM
// name ended by a UTF-16 NUL.
std::vector<uint8_t> BuildEmulatorLaunch(std::u16string_view exePath, std::u16string_view romName);
// nullopt unless both texts end with a NUL within the message.
std::optional<EmulatorLaunchMsg> ParseEmulatorLaunch(std::span<const uint8_t> message);

}  // namespace vantric
