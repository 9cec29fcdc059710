// ServiceOp::CameraDeviceReady: the desktop app asks the service whether a camera lent by a
// remote peer has a video device on this PC. Request: u64 handle, u32 width, u32 height,
// u32 frame rate (little-endian), then the camera's UTF-16LE name to the end of the
// message. Reply: one byte, 1 when the device is there.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/byte_io.h"
#include "base/utf16.h"

namespace vantric {

struct CameraDeviceQuery {
    uint64_t handle = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t frameRate = 0;
    std::u16string name;
};

inline constexpr uint8_t kCameraDeviceReady = 1;
inline constexpr uint8_t kCameraDeviceMissing = 0;
inline constexpr size_t kCameraDeviceQueryFixedSize = 20;

inline std::vector<uint8_t> BuildCameraDeviceQuery(const CameraDeviceQuery& query) {
    std::vector<uint8_t> payload;
    ByteWriter w(payload);
    w.U64Le(query.handle);
    w.U32Le(query.width);
    w.U32Le(query.height);
    w.U32Le(query.frameRate);
    w.Bytes(Utf16LeBytes(query.name));
    return payload;
}

inline std::optional<CameraDeviceQuery> ParseCameraDeviceQuery(std::span<const uint8_t> payload) {
    if (payload.size() < kCameraDeviceQueryFixedSize) return std::nullopt;
    ByteReader r(payload);
    CameraDeviceQuery query;
    query.handle = r.U64Le();
    query.width = r.U32Le();
    query.height = r.U32Le();
    query.frameRate = r.U32Le();
    query.name = Utf16FromLe(r.Rest());
    return query;
}

}  // namespace vantric
