/*
 * Builds the host's answers on a peer's data channel and parses three of them on the viewer side.
 * Most builders go through BuildReply, either passing their fields as a span or appending
 * fixed-width fields to a header-only BuildReply result; BuildProjectorReply writes its two bytes
 * directly. Each parser checks type and sub-type with ReadHead, reads one field and returns
 * nullopt when the reader ran short, ignoring any trailing bytes.
 */
#include "common/peer/host_replies.h"

#include <bit>

#include "base/byte_io.h"

namespace vantric {
namespace {

// Reads [type][sub-type] and checks both.
bool ReadHead(ByteReader& r, HostToPeerMsg type, uint8_t subtype) {
    // Both bytes are read before anything is compared, so the single r.ok() below also covers a
    // message shorter than two bytes.
    const uint8_t t = r.U8();
    const uint8_t s = r.U8();
    return r.ok() && t == static_cast<uint8_t>(type) && s == subtype;
}

}  // namespace

std::vector<uint8_t> BuildReply(HostToPeerMsg type, uint8_t subtype, std::span<const uint8_t> fields) {
    std::vector<uint8_t> out;
    ByteWriter w(out);
    w.U8(static_cast<uint8_t>(type));
    w.U8(subtype);
    w.Bytes(fields);
    return out;
}

std::vector<uint8_t> BuildScreenReply(ScreenReply reply, std::span<const uint8_t> fields) {
    return BuildReply(HostToPeerMsg::ScreenReply, static_cast<uint8_t>(reply), fields);
}

std::vector<uint8_t> BuildAudioReply(AudioReply reply, std::span<const uint8_t> fields) {
    return BuildReply(HostToPeerMsg::AudioReply, static_cast<uint8_t>(reply), fields);
}

std::vector<uint8_t> BuildCameraReply(CameraReply reply, std::span<const uint8_t> fields) {
    return BuildReply(HostToPeerMsg::CameraReply, static_cast<uint8_t>(reply), fields);
}

std::vector<uint8_t> BuildScreenStarted(uint8_t monitorIndex, uint8_t codec) {
    const uint8_t fields[] = {monitorIndex, codec};
    return BuildScreenReply(ScreenReply::Started, fields);
}

std::vector<uint8_t> BuildVolumeReply(float volume) {
    std::vector<uint8_t> out = BuildAudioReply(AudioReply::Volume);
    // The volume travels as the raw bits of the float and, unlike the channel's big-endian
    // default, little-endian: 1.0f goes out as 00 00 80 3F after the 02 06 head.
    ByteWriter(out).U32Le(std::bit_cast<uint32_t>(volume));
    return out;
}

std::vector<uint8_t> BuildVirtualCameraAdded(uint64_t handle) {
    std::vector<uint8_t> out = BuildCameraReply(CameraReply::VirtualCameraAdded);
    ByteWriter(out).U64Be(handle);
    return out;
}

std::vector<uint8_t> BuildProjectorReply(ProjectorReply reply) {
    // Header only, with no fields, so the message is always exactly two bytes.
    return {static_cast<uint8_t>(HostToPeerMsg::ProjectorReply), static_cast<uint8_t>(reply)};
}

std::vector<uint8_t> BuildEmulatorListPacket(std::span<const uint8_t> packet) {
    return BuildReply(HostToPeerMsg::Emulators, static_cast<uint8_t>(EmulatorReply::ListPacket), packet);
}

std::vector<uint8_t> BuildEmulatorListFailed() {
    // The empty default span adds nothing, so this message is just 10 01.
    return BuildReply(HostToPeerMsg::Emulators, static_cast<uint8_t>(EmulatorReply::ListFailed));
}

std::vector<uint8_t> BuildEmulatorLaunchResult(uint8_t result) {
    const uint8_t fields[] = {result};
    return BuildReply(HostToPeerMsg::Emulators, static_cast<uint8_t>(EmulatorReply::LaunchResult), fields);
}

std::vector<uint8_t> BuildRunProgramResult(uint32_t result) {
    // The result is appended big-endian after the header, giving a 6-byte message.
    std::vector<uint8_t> out = BuildReply(HostToPeerMsg::RunProgramResult, kRunProgramSubtype);
    ByteWriter(out).U32Be(result);
    return out;
}

std::optional<float> ParseVolumeReply(std::span<const uint8_t> message) {
    ByteReader r(message);
    if (!ReadHead(r, HostToPeerMsg::AudioReply, static_cast<uint8_t>(AudioReply::Volume))) return std::nullopt;
    // Little-endian, to match BuildVolumeReply; a message with fewer than four bytes after the
    // head gives nullopt.
    const uint32_t bits = r.U32Le();
    if (!r.ok()) return std::nullopt;
    return std::bit_cast<float>(bits);
}

std::optional<uint64_t> ParseVirtualCameraAdded(std::span<const uint8_t> message) {
    ByteReader r(message);
    if (!ReadHead(r, HostToPeerMsg::CameraReply, static_cast<uint8_t>(CameraReply::VirtualCameraAdded)))
        return std::nullopt;
    // Big-endian, matching BuildVirtualCameraAdded; the whole message must be at least 10 bytes.
    const uint64_t handle = r.U64Be();
    if (!r.ok()) return std::nullopt;
    return handle;
}

std::optional<uint32_t> ParseRunProgramResult(std::span<const uint8_t> message) {
    ByteReader r(message);
    if (!ReadHead(r, HostToPeerMsg::RunProgramResult, kRunProgramSubtype)) return std::nullopt;
    const uint32_t result = r.U32Be();
    if (!r.ok()) return std::nullopt;
    return result;
}

}  // namespace vantric
