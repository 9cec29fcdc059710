/*
 * Maps keys to set-1 scan codes through constant tables. HID usages index one table by usage minus
 * 4, or the modifier table by usage minus 224. Virtual keys go through letter and digit tables or
 * a switch, and characters become a virtual key plus a Shift flag. Prefixed codes stay one word
 * 0xE0xx, with the extended flag read from the high byte.
 */
#include "service/core/input/scan_codes.h"

#include <array>

#include "common/input/input_record.h"

namespace vantric::service {
namespace {

// Set-1 codes of HID usages 4 to 99 (index usage - 4).
constexpr std::array<uint16_t, 96> kUsageScanCodes = {
    // 4-29: a to z
    0x1E,
    0x30,
    0x2E,
    0x20,
    0x12,
    0x21,
    0x22,
    0x23,
    0x17,
    0x24,
    0x25,
    0x26,
    0x32,
    0x31,
    0x18,
    0x19,
    0x10,
    0x13,
    0x1F,
    0x14,
    0x16,
    0x2F,
    0x11,
    0x2D,
    0x15,
    0x2C,
    // 30-39: 1 to 9, 0
    0x02,
    0x03,
    0x04,
    0x05,
    0x06,
    0x07,
    0x08,
    0x09,
    0x0A,
    0x0B,
    // 40-49: Enter, Esc, Backspace, Tab, Space, - = [ ] backslash
    0x1C,
    0x01,
    0x0E,
    0x0F,
    0x39,
    0x0C,
    0x0D,
    0x1A,
    0x1B,
    0x2B,
    // 50: non-US # (not sent); 51-57: ; ' ` , . / Caps Lock
    0x00,
    0x27,
    0x28,
    0x29,
    0x33,
    0x34,
    0x35,
    0x3A,
    // 58-69: F1 to F12
    0x3B,
    0x3C,
    0x3D,
    0x3E,
    0x3F,
    0x40,
    0x41,
    0x42,
    0x43,
    0x44,
    0x57,
    0x58,
    // 70-82: Print Screen, Scroll Lock, Pause, Insert, Home, Page Up, Delete, End,
    // Page Down, Right, Left, Down, Up
    0xE037,
    0x46,
    0xE046,
    0xE052,
    0xE047,
    0xE049,
    0xE053,
    0xE04F,
    0xE051,
    0xE04D,
    0xE04B,
    0xE050,
    0xE048,
    // 83-99: Num Lock, keypad / * - + Enter 1 2 3 4 5 6 7 8 9 0 .
    0x45,
    0xE035,
    0x37,
    0x4A,
    0x4E,
    0xE01C,
    0x4F,
    0x50,
    0x51,
    0x4B,
    0x4C,
    0x4D,
    0x47,
    0x48,
    0x49,
    0x52,
    0x53,
};

// Usages 224 to 231: left Ctrl, Shift, Alt, GUI, right Ctrl, Shift, Alt, GUI.
constexpr std::array<uint16_t, 8> kModifierScanCodes = {0x1D, 0x2A, 0x38, 0xE05B, 0xE01D, 0x36, 0xE038, 0xE05C};

// Same codes as the a-to-z run of kUsageScanCodes, indexed here by virtual key minus 'A'.
constexpr uint16_t kLetterScanCodes[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                           0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                           0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
// Indexed by digit value, so '0' comes first (0x0B), while the usage table lists 1 to 9 and then
// 0.
constexpr uint16_t kDigitScanCodes[10] = {0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};

struct Punctuation {
    char character;
    uint16_t virtualKey;
    bool shift;
};

// A character and its shifted partner share one virtual key and differ only in shift; the double
// quote and the apostrophe both use 0xDE.
constexpr Punctuation kPunctuation[] = {
    {'!', 0x31, true},  {'"', 0xDE, true},   {'#', 0x33, true},  {'$', 0x34, true},  {'%', 0x35, true},
    {'&', 0x37, true},  {'(', 0x39, true},   {')', 0x30, true},  {'*', 0x38, true},  {'+', 0xBB, true},
    {':', 0xBA, true},  {'<', 0xBC, true},   {'>', 0xBE, true},  {'?', 0xBF, true},  {'@', 0x32, true},
    {'^', 0x36, true},  {'_', 0xBD, true},   {'{', 0xDB, true},  {'|', 0xDC, true},  {'}', 0xDD, true},
    {'~', 0xC0, true},  {'\'', 0xDE, false}, {',', 0xBC, false}, {'-', 0xBD, false}, {'.', 0xBE, false},
    {'/', 0xBF, false}, {';', 0xBA, false},  {'=', 0xBB, false}, {'[', 0xDB, false}, {'\\', 0xDC, false},
    {']', 0xDD, false}, {'`', 0xC0, false},
};

}  // namespace

int HidUsageToScanCode(uint8_t usage, uint16_t& scanCode) {
    // Cleared first, so usages outside both ranges, such as 3 or 100, return scan code 0 with flag
    // 0.
    scanCode = 0;
    if (usage >= 4 && usage <= 99) {
        // Example: usage 4 gives index 0 and scan code 0x1E; usage 70 gives 0xE037, which the test
        // below reports as extended.
        scanCode = kUsageScanCodes[usage - 4];
    } else if (usage >= 224 && usage <= 231) {
        scanCode = kModifierScanCodes[usage - 224];
        // Right Ctrl and right Alt keep the prefix in the word but go without the flag.
        if (usage == 228 || usage == 230) return 0;
    }
    // The flag comes from the high byte: 0x1D gives 0 and 0xE05B gives 1, while usage 50's table
    // entry 0 also gives 0.
    return (scanCode & 0xFF00) == 0xE000 ? 1 : 0;
}

uint16_t VirtualKeyToScanCode(uint16_t virtualKey) {
    using namespace input;
    // Letter and digit virtual keys are compared with their ASCII characters, so the key minus 'A'
    // or '0' indexes the tables; 'C' gives index 2 and scan code 0x2E.
    if (virtualKey >= 'A' && virtualKey <= 'Z') return kLetterScanCodes[virtualKey - 'A'];
    if (virtualKey >= '0' && virtualKey <= '9') return kDigitScanCodes[virtualKey - '0'];
    // Shift maps to the left Shift code 0x2A; the media and browser keys return 0xE0xx words whose
    // high byte carries the prefix.
    switch (virtualKey) {
        case kVkShift: return 0x2A;
        case 0xBA: return 0x27;  // ;
        case 0xBB: return 0x0D;  // =
        case 0xBC: return 0x33;  // ,
        case 0xBD: return 0x0C;  // -
        case 0xBE: return 0x34;  // .
        case 0xBF: return 0x35;  // /
        case 0xC0: return 0x29;  // `
        case 0xDB: return 0x1A;  // [
        case 0xDC: return 0x2B;  // backslash
        case 0xDD: return 0x1B;  // ]
        case 0xDE: return 0x28;  // '
        case kVkVolumeMute: return 0xE020;
        case kVkVolumeDown: return 0xE02E;
        case kVkVolumeUp: return 0xE030;
        case kVkMediaPlayPause: return 0xE022;
        case kVkMediaStop: return 0xE024;
        case kVkMediaPrevTrack: return 0xE010;
        case kVkMediaNextTrack: return 0xE019;
        case kVkLaunchMail: return 0xE06C;
        case kVkLaunchApp1: return 0xE06B;
        case kVkBrowserSearch: return 0xE065;
        case kVkBrowserHome: return 0xE032;
        case kVkBrowserFavorites: return 0xE066;
        case kVkBrowserRefresh: return 0xE067;
        case kVkBrowserStop: return 0xE068;
        case kVkBrowserForward: return 0xE069;
        case kVkBrowserBack: return 0xE06A;
        default: return 0;
    }
}

std::optional<CharacterKey> CharacterToKey(char16_t character, bool capsLockOn) {
    // Space (32), control characters and anything above 126 get no key.
    if (character < 33 || character > 126) return std::nullopt;
    // Digits type with their own virtual key and never take Shift, whatever Caps Lock says.
    if (character >= '0' && character <= '9') return CharacterKey{character, false};
    // Caps Lock inverts Shift for letters: 'A' needs Shift with Caps Lock off and none with it on.
    if (character >= 'A' && character <= 'Z') return CharacterKey{character, !capsLockOn};
    if (character >= 'a' && character <= 'z')
        return CharacterKey{static_cast<uint16_t>(character - 'a' + 'A'), capsLockOn};
    for (const Punctuation& entry : kPunctuation)
        if (entry.character == character) return CharacterKey{entry.virtualKey, entry.shift};
    return std::nullopt;
}

}  // namespace vantric::service
