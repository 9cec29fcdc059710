// H.264 decoding of one virtual camera: one unit in, at most one picture out, written as
// packed NV12 where the caller says (pictures of another format are converted with point
// sampling straight into it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/decode/video_decoder.h"

struct AVFrame;
struct SwsContext;

namespace vantric::service {

struct PictureSize {
    int width = 0;
    int height = 0;
};

// Threads: used by one thread (the camera's decode thread).
class CameraFrameDecoder {
public:
    CameraFrameDecoder() = default;
    ~CameraFrameDecoder();
    CameraFrameDecoder(const CameraFrameDecoder&) = delete;
    CameraFrameDecoder& operator=(const CameraFrameDecoder&) = delete;

    // False (logged) when the H.264 decoder cannot be opened.
    bool Open();
    // Decodes one unit; the picture is kept until the next call. nullopt when the unit gives
    // no picture or the picture cannot be stored (odd or too large a size, no conversion).
    std::optional<PictureSize> Decode(const uint8_t* unit, size_t length);
    // Writes the kept picture as NV12 rows of its width: the Y plane into luma, the
    // interleaved UV plane into chroma. False when the conversion failed.
    bool WriteNv12(uint8_t* luma, uint8_t* chroma);

private:
    // The scaler for the kept picture's format and size; false when there is none.
    bool PrepareScaler();

    VideoDecoder decoder_;
    const AVFrame* frame_ = nullptr;  // the kept picture, the decoder's own
    SwsContext* scaler_ = nullptr;
    int scalerFormat_ = -1;
    int scalerWidth_ = 0;
    int scalerHeight_ = 0;
};

}  // namespace vantric::service
