// The 40-byte x64 INPUT record that the service sends to the capture helper for every
// keyboard and mouse event. It is a wire format here: explicit little-endian fields at
// fixed offsets, never a native struct copy.
//
//   offset 0   u32 type (0 mouse, 1 keyboard, 2 hardware)
//   offset 4   4 bytes of padding (zero)
//   mouse:     i32 dx @8, i32 dy @12, u32 mouseData @16, u32 dwFlags @20, u32 time @24,
//              u64 dwExtraInfo @32
//   keyboard:  u16 wVk @8, u16 wScan @10, u32 dwFlags @12, u32 time @16, u64 dwExtraInfo @24
//   hardware:  u32 uMsg @8, u16 wParamL @12, u16 wParamH @14 (kept as raw bytes here)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace vantric::input {

inline constexpr size_t kInputRecordSize = 40;
inline constexpr size_t kInputUnionOffset = 8;

inline constexpr uint32_t kInputMouse = 0;
inline constexpr uint32_t kInputKeyboard = 1;
inline constexpr uint32_t kInputHardware = 2;

// Keyboard flags.
inline constexpr uint32_t kKeyEventExtendedKey = 0x0001;
inline constexpr uint32_t kKeyEventKeyUp = 0x0002;
inline constexpr uint32_t kKeyEventUnicode = 0x0004;  // wScan holds a UTF-16 code unit
inline constexpr uint32_t kKeyEventScanCode = 0x0008;

// Mouse flags.
inline constexpr uint32_t kMouseEventMove = 0x0001;
inline constexpr uint32_t kMouseEventLeftDown = 0x0002;
inline constexpr uint32_t kMouseEventLeftUp = 0x0004;
inline constexpr uint32_t kMouseEventRightDown = 0x0008;
inline constexpr uint32_t kMouseEventRightUp = 0x0010;
inline constexpr uint32_t kMouseEventMiddleDown = 0x0020;
inline constexpr uint32_t kMouseEventMiddleUp = 0x0040;
inline constexpr uint32_t kMouseEventXDown = 0x0080;  // mouseData says which: 1 back, 2 forward
inline constexpr uint32_t kMouseEventXUp = 0x0100;
inline constexpr uint32_t kMouseEventWheel = 0x0800;
inline constexpr uint32_t kMouseEventHWheel = 0x1000;
inline constexpr uint32_t kMouseEventVirtualDesk = 0x4000;
inline constexpr uint32_t kMouseEventAbsolute = 0x8000;

// One wheel notch in mouseData units.
inline constexpr int32_t kWheelDelta = 120;

// Virtual keys used by the service's media-key and character paths.
inline constexpr uint16_t kVkShift = 0x10;
inline constexpr uint16_t kVkCapital = 0x14;
inline constexpr uint16_t kVkBrowserBack = 0xA6;
inline constexpr uint16_t kVkBrowserForward = 0xA7;
inline constexpr uint16_t kVkBrowserRefresh = 0xA8;
inline constexpr uint16_t kVkBrowserStop = 0xA9;
inline constexpr uint16_t kVkBrowserSearch = 0xAA;
inline constexpr uint16_t kVkBrowserFavorites = 0xAB;
inline constexpr uint16_t kVkBrowserHome = 0xAC;
inline constexpr uint16_t kVkVolumeMute = 0xAD;
inline constexpr uint16_t kVkVolumeDown = 0xAE;
inline constexpr uint16_t kVkVolumeUp = 0xAF;
inline constexpr uint16_t kVkMediaNextTrack = 0xB0;
inline constexpr uint16_t kVkMediaPrevTrack = 0xB1;
inline constexpr uint16_t kVkMediaStop = 0xB2;
inline constexpr uint16_t kVkMediaPlayPause = 0xB3;
inline constexpr uint16_t kVkLaunchMail = 0xB4;
inline constexpr uint16_t kVkLaunchApp1 = 0xB6;

struct MouseInput {
    int32_t dx = 0;
    int32_t dy = 0;
    uint32_t mouseData = 0;  // signed wheel amount for WHEEL/HWHEEL, stored as its bits
    uint32_t flags = 0;
    uint32_t time = 0;
    uint64_t extraInfo = 0;

    bool operator==(const MouseInput&) const = default;
};

struct KeyboardInput {
    uint16_t virtualKey = 0;
    uint16_t scanCode = 0;
    uint32_t flags = 0;
    uint32_t time = 0;
    uint64_t extraInfo = 0;

    bool operator==(const KeyboardInput&) const = default;
};

// Decoded view of one record. Only the member selected by `type` is meaningful; hardware
// records and unknown types keep their 32 union bytes in `raw`, so they pass through
// unchanged.
struct InputRecord {
    uint32_t type = kInputMouse;
    MouseInput mouse;
    KeyboardInput keyboard;
    std::array<uint8_t, kInputRecordSize - kInputUnionOffset> raw{};

    bool operator==(const InputRecord&) const = default;
};

using InputBytes = std::array<uint8_t, kInputRecordSize>;

// Field offsets, checked against the layout above.
namespace offsets {
inline constexpr size_t kType = 0;
inline constexpr size_t kMouseDx = 8;
inline constexpr size_t kMouseDy = 12;
inline constexpr size_t kMouseData = 16;
inline constexpr size_t kMouseFlags = 20;
inline constexpr size_t kMouseTime = 24;
inline constexpr size_t kMouseExtraInfo = 32;
inline constexpr size_t kKeyVk = 8;
inline constexpr size_t kKeyScan = 10;
inline constexpr size_t kKeyFlags = 12;
inline constexpr size_t kKeyTime = 16;
inline constexpr size_t kKeyExtraInfo = 24;
}  // namespace offsets

static_assert(offsets::kMouseExtraInfo + 8 == kInputRecordSize);
static_assert(offsets::kKeyExtraInfo + 8 <= kInputRecordSize);
static_assert(offsets::kKeyExtraInfo % 8 == 0 && offsets::kMouseExtraInfo % 8 == 0);

InputRecord MakeMouseInput(const MouseInput& mouse);
InputRecord MakeKeyboardInput(uint16_t virtualKey, uint16_t scanCode, uint32_t flags);

// Writes the 40 bytes of a record.
InputBytes EncodeInputRecord(const InputRecord& record);
// Reads a record; nullopt when fewer than 40 bytes are given.
std::optional<InputRecord> DecodeInputRecord(std::span<const uint8_t> bytes);

}  // namespace vantric::input
