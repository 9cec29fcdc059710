// H.264 and HEVC decoding with FFmpeg: units of a stream in, the pictures they complete out
// as the decoder's own planes in memory. The viewer, the projector, the service's camera
// decoders and the tests decode through it; what a picture becomes (I420 for drawing, NV12
// for a camera, RGB for a check) is each caller's own. Low delay: a picture leaves the
// decoder with the unit that completes it.
//
// Threads: used by one thread; libavcodec's slice threads, when asked for, are its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct AVBufferRef;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace vantric {

// The most pixels a picture may have (8K UHD): a stream asking for larger ones is refused by
// the decoder before it makes their buffers.
inline constexpr int64_t kMaxDecodedPixels = int64_t{7680} * 4320;

struct VideoDecoderSetup {
    bool hevc = false;  // else H.264
    // libavcodec's slice threads for software decoding; 1 decodes on the calling thread alone.
    int threads = 1;
    // Decodes on a VAAPI device where the machine has a DRM render node (one thread then);
    // the pictures are copied down into memory.
    bool tryHardware = false;
    // The units may end inside a picture: the decoder waits for the rest.
    bool unitsMayEndMidPicture = false;
};

class VideoDecoder {
public:
    VideoDecoder() = default;
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // False (logged) when the decoder cannot be opened; it then refuses every unit.
    bool Open(const VideoDecoderSetup& setup);
    bool ready() const { return context_ != nullptr; }
    bool hardware() const { return hardwareDevice_ != nullptr; }

    // Hands one unit to the decoder. False when the decoder is not open, the unit is empty or
    // too long, or the decoder refuses it.
    bool Send(const uint8_t* unit, size_t length);
    // The next picture the units sent so far complete, or nullptr. It stays valid until the
    // next Receive.
    const AVFrame* Receive();

private:
    void Close();

    AVCodecContext* context_ = nullptr;
    AVBufferRef* hardwareDevice_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVFrame* downloaded_ = nullptr;  // hardware pictures copied to memory
    std::vector<uint8_t> padded_;    // the unit plus the decoder's zeroed padding
};

}  // namespace vantric
