// Key tables of the input synthesizer: USB HID usages and US-layout virtual keys to set-1
// scan codes, and printable ASCII characters to a virtual key plus Shift.
#pragma once

#include <cstdint>
#include <optional>

namespace vantric::service {

// Set-1 make code of a HID keyboard usage; E0-prefixed codes are the word 0xE0xx. Returns
// the extended flag (0 or 1). Unknown usages give scan code 0 and flag 0.
int HidUsageToScanCode(uint8_t usage, uint16_t& scanCode);

// Scan code of a virtual key on the US layout (E0-prefixed codes as 0xE0xx), or 0 for keys
// the service never sends.
uint16_t VirtualKeyToScanCode(uint16_t virtualKey);

struct CharacterKey {
    uint16_t virtualKey = 0;
    bool shift = false;

    bool operator==(const CharacterKey&) const = default;
};

// The key of a character on the US layout, for characters 33 to 126; nullopt for every
// other character (space and controls included). Letters follow Caps Lock.
std::optional<CharacterKey> CharacterToKey(char16_t character, bool capsLockOn);

}  // namespace vantric::service
