// The input category of the data channel (PeerMsg::Input): the sub-types the host
// dispatches on, builders of the messages a viewer sends and the host's parser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/protocol/capture_op.h"

namespace vantric {

enum class PeerInputMsg : uint8_t {
    MouseReport = 0,
    KeyboardReport = 1,
    AbsoluteCursor = 2,
    XboxPadReport = 3,
    VJoyPadReport = 4,
    GamepadSetup = 5,
    TextInputChunk = 6,
    Touch = 7,
    DsuPadReport = 8,
    MediaKeys = 9,
    VirtualDisplay = 10,
    Stylus = 11,
    AbsoluteMouse = 12,
    KeyScanCode = 13,
    ShellAction = 14,
};
inline constexpr PeerInputMsg kLastPeerInputMsg = PeerInputMsg::ShellAction;

// Key flags of a KeyScanCode message.
inline constexpr uint8_t kKeyScanExtended = 0x01;
inline constexpr uint8_t kKeyScanDown = 0x02;

// 00 00: buttons, dx, dy, wheel.
std::vector<uint8_t> BuildPeerMouseReport(uint8_t buttons, int8_t dx, int8_t dy, int8_t wheel);
// 00 0C: x and y, u32 big-endian each.
std::vector<uint8_t> BuildPeerAbsoluteMouse(uint32_t x, uint32_t y);
// 00 0D: the scan code and its flags.
std::vector<uint8_t> BuildPeerKeyScanCode(uint8_t code, uint8_t flags);
// 00 03: the pad's index, a zero byte and its report.
std::vector<uint8_t> BuildPeerXboxPadReport(uint8_t index, std::span<const uint8_t> report);
// 00 05 and the setup bytes.
std::vector<uint8_t> BuildPeerGamepadSetup(std::span<const uint8_t> setup);

// Bytes each sub-type needs after its sub-type byte.
constexpr size_t PeerInputMinimumPayload(PeerInputMsg type) {
    switch (type) {
        case PeerInputMsg::MouseReport: return 4;     // buttons, dx, dy, wheel
        case PeerInputMsg::KeyboardReport: return 8;  // modifiers, a reserved byte, six keys
        case PeerInputMsg::AbsoluteCursor: return 4;  // x and y, u16 each
        case PeerInputMsg::XboxPadReport: return 14;  // index, a zero byte, the 12-byte report
        case PeerInputMsg::VJoyPadReport: return 23;
        case PeerInputMsg::GamepadSetup: return 1;
        case PeerInputMsg::TextInputChunk: return 6;  // the chunk's header
        case PeerInputMsg::Touch: return 1;           // the contact count
        case PeerInputMsg::DsuPadReport: return 66;
        case PeerInputMsg::MediaKeys: return 2;  // the key flags
        case PeerInputMsg::VirtualDisplay: return 1;
        case PeerInputMsg::Stylus: return kPenSampleSize;
        case PeerInputMsg::AbsoluteMouse: return 8;  // x and y, u32 each
        case PeerInputMsg::KeyScanCode: return 2;    // the scan code and its flags
        case PeerInputMsg::ShellAction: return 1;
    }
    return SIZE_MAX;
}

struct PeerInputMessage {
    PeerInputMsg type;
    std::span<const uint8_t> payload;
};
// One input message from its sub-type byte on; nullopt when empty, of an unknown sub-type or
// shorter than its sub-type needs.
std::optional<PeerInputMessage> ParsePeerInput(std::span<const uint8_t> message);

}  // namespace vantric
