// H.264 decoding of one virtual camera with FFmpeg: one unit in, at most one picture out, in
// NV12 (decoders that give another format are converted with point sampling).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "service/core/cameras/nv12_frame_section.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace vantric::service {

// Threads: used by one thread (the camera's decode thread).
class CameraFrameDecoder {
public:
    CameraFrameDecoder() = default;
    ~CameraFrameDecoder();
    CameraFrameDecoder(const CameraFrameDecoder&) = delete;
    CameraFrameDecoder& operator=(const CameraFrameDecoder&) = delete;

    // False (logged) when the H.264 decoder cannot be opened.
    bool Open();
    // Decodes one unit. The picture's planes stay valid until the next call; nullopt when the
    // unit gives no picture or the picture cannot be stored (odd or too large a size).
    std::optional<Nv12Planes> Decode(const uint8_t* unit, size_t length);

private:
    std::optional<Nv12Planes> ToNv12(const AVFrame* frame);

    AVCodecContext* context_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    SwsContext* scaler_ = nullptr;
    int scalerFormat_ = -1;
    int scalerWidth_ = 0;
    int scalerHeight_ = 0;
    uint8_t* nv12_[4] = {};  // the scaler's output planes, 32-byte aligned
    int nv12Pitch_[4] = {};
    std::vector<uint8_t> padded_;  // the unit plus the decoder's zeroed padding
};

}  // namespace vantric::service
