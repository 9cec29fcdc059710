/*
 * Builds the peer's volume and camera requests and parses them on the host. Builders start from
 * BuildPeerMessage's two header bytes and append big-endian fields. Parsers skip those two bytes
 * without checking them, read the fields in the same order and return nullopt when the reader ran
 * short.
 */
#include "common/peer/peer_requests.h"

#include <bit>

#include "base/byte_io.h"
#include "common/peer/peer_protocol.h"

namespace vantric {

std::vector<uint8_t> BuildPeerMessage(uint8_t category, uint8_t subtype, std::span<const uint8_t> payload) {
    std::vector<uint8_t> out;
    ByteWriter w(out);
    w.U8(category);
    w.U8(subtype);
    w.Bytes(payload);
    return out;
}

std::vector<uint8_t> BuildSetVolume(float volume) {
    std::vector<uint8_t> out =
        BuildPeerMessage(static_cast<uint8_t>(PeerMsg::Audio), static_cast<uint8_t>(PeerAudioMsg::SetVolume));
    // Big-endian here, while the host's volume reply carries the same float bits little-endian.
    ByteWriter(out).U32Be(std::bit_cast<uint32_t>(volume));
    return out;
}

std::optional<float> ParseSetVolume(std::span<const uint8_t> message) {
    ByteReader r(message);
    // Category and sub-type are skipped but not checked here.
    r.Skip(2);
    const uint32_t bits = r.U32Be();
    if (!r.ok()) return std::nullopt;
    return std::bit_cast<float>(bits);
}

std::vector<uint8_t> BuildPcCameraStart(const PcCameraStart& start) {
    std::vector<uint8_t> out =
        BuildPeerMessage(static_cast<uint8_t>(PeerMsg::Camera), static_cast<uint8_t>(PeerCameraMsg::StartPcCamera));
    ByteWriter w(out);
    // The wire order is c, d, a, b, which differs from the struct's member order; the message is
    // 12 bytes in all.
    w.U8(start.c);
    w.U8(start.d);
    w.U32Be(start.a);
    w.U32Be(start.b);
    return out;
}

std::optional<PcCameraStart> ParsePcCameraStart(std::span<const uint8_t> message) {
    ByteReader r(message);
    r.Skip(2);
    PcCameraStart start;
    start.c = r.U8();
    start.d = r.U8();
    start.a = r.U32Be();
    start.b = r.U32Be();
    if (!r.ok()) return std::nullopt;
    return start;
}

std::vector<uint8_t> BuildRemoveVirtualCamera(uint64_t handle) {
    std::vector<uint8_t> out = BuildPeerMessage(static_cast<uint8_t>(PeerMsg::Camera),
                                                static_cast<uint8_t>(PeerCameraMsg::RemoveVirtualCamera));
    // Two header bytes plus the 8-byte handle make 10 bytes, which is where a frame's packet
    // begins (kVirtualCameraFramePacketOffset).
    ByteWriter(out).U64Be(handle);
    return out;
}

std::vector<uint8_t> BuildVirtualCameraFrame(uint64_t handle, std::span<const uint8_t> packet) {
    std::vector<uint8_t> out = BuildPeerMessage(static_cast<uint8_t>(PeerMsg::Camera),
                                                static_cast<uint8_t>(PeerCameraMsg::VirtualCameraFrame));
    ByteWriter w(out);
    w.U64Be(handle);
    w.Bytes(packet);
    return out;
}

// Serves both RemoveVirtualCamera and VirtualCameraFrame, since each puts the handle at byte 2;
// any frame packet after it is left unread.
std::optional<uint64_t> ParseVirtualCameraHandle(std::span<const uint8_t> message) {
    ByteReader r(message);
    r.Skip(2);
    const uint64_t handle = r.U64Be();
    if (!r.ok()) return std::nullopt;
    return handle;
}

}  // namespace vantric
