/*
 * Builds the viewer's input messages, each opened by the Input category byte and a sub-type from
 * Header with fixed-layout fields after it. The host side, ParsePeerInput, takes a message already
 * stripped of its category byte, checks the sub-type and the minimum payload for it, and returns
 * the payload as a view into the caller's buffer.
 */
#include "common/peer/input_messages.h"

#include "base/byte_io.h"
#include "common/peer/peer_protocol.h"

namespace vantric {
namespace {

std::vector<uint8_t> Header(PeerInputMsg type) {
    return {static_cast<uint8_t>(PeerMsg::Input), static_cast<uint8_t>(type)};
}

}  // namespace

std::vector<uint8_t> BuildPeerMouseReport(uint8_t buttons, int8_t dx, int8_t dy, int8_t wheel) {
    std::vector<uint8_t> out = Header(PeerInputMsg::MouseReport);
    // The signed deltas are cast to bytes as two's complement, so a dx of -1 goes out as FF.
    out.insert(out.end(), {buttons, static_cast<uint8_t>(dx), static_cast<uint8_t>(dy), static_cast<uint8_t>(wheel)});
    return out;
}

std::vector<uint8_t> BuildPeerAbsoluteMouse(uint32_t x, uint32_t y) {
    std::vector<uint8_t> out = Header(PeerInputMsg::AbsoluteMouse);
    ByteWriter w(out);
    w.U32Be(x);
    w.U32Be(y);
    return out;
}

std::vector<uint8_t> BuildPeerKeyScanCode(uint8_t code, uint8_t flags) {
    std::vector<uint8_t> out = Header(PeerInputMsg::KeyScanCode);
    out.insert(out.end(), {code, flags});
    return out;
}

std::vector<uint8_t> BuildPeerXboxPadReport(uint8_t index, std::span<const uint8_t> report) {
    std::vector<uint8_t> out = Header(PeerInputMsg::XboxPadReport);
    // The zero byte after the index is part of the 14-byte minimum the parser demands: index, zero
    // byte, 12-byte report.
    out.insert(out.end(), {index, 0x00});
    out.insert(out.end(), report.begin(), report.end());
    return out;
}

std::vector<uint8_t> BuildPeerGamepadSetup(std::span<const uint8_t> setup) {
    std::vector<uint8_t> out = Header(PeerInputMsg::GamepadSetup);
    out.insert(out.end(), setup.begin(), setup.end());
    return out;
}

std::optional<PeerInputMessage> ParsePeerInput(std::span<const uint8_t> message) {
    // Sub-types above kLastPeerInputMsg are refused before the cast, so PeerInputMinimumPayload
    // only sees named values.
    if (message.empty() || message[0] > static_cast<uint8_t>(kLastPeerInputMsg)) return std::nullopt;
    const PeerInputMessage parsed{static_cast<PeerInputMsg>(message[0]), message.subspan(1)};
    // For example, AbsoluteMouse needs 8 bytes: a 7-byte payload gives nullopt, while longer
    // payloads pass with their extra bytes kept.
    if (parsed.payload.size() < PeerInputMinimumPayload(parsed.type)) return std::nullopt;
    return parsed;
}

}  // namespace vantric
