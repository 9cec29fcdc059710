// One x264 encoder with its colour converter and scaler: packed BGR or BGRA frames of the
// source size in, one Annex B H.264 unit of the output size out.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

extern "C" {
#include <x264.h>
}

struct SwsContext;
struct AVFrame;

namespace mediapack {

class BandConverter;
struct RowRange;

class H264Encoder {
public:
    // pixel_format is FFmpeg's number (3 BGR24, 28 BGRA). Odd output sizes are rounded down to
    // even. Returns null (logged) when the arguments or x264 refuse.
    static std::unique_ptr<H264Encoder> Create(int pixel_format, int source_width, int source_height, int out_width,
                                               int out_height, int bitrate, int frame_rate);
    ~H264Encoder();
    H264Encoder(const H264Encoder&) = delete;
    H264Encoder& operator=(const H264Encoder&) = delete;

    // Encodes one frame whose rows are stride bytes apart, top row first unless bottom_up.
    // Returns the unit's length in out, or 0 when nothing was written (error logged, or a
    // unit longer than capacity()).
    uint32_t Encode(const uint8_t* frame, int stride, bool bottom_up, uint8_t* out);
    // As Encode for a top-down frame of which only the rows in `changed` differ from the
    // previous frame: the previous conversion is kept and only the strips holding changed
    // rows are converted again (a scaled frame is converted whole unless nothing changed).
    // With nothing changed the previous picture is encoded again without converting it.
    // Before the first conversion, after a failed one or a bottom-up one, the frame is converted whole.
    uint32_t EncodeChanged(const uint8_t* frame, int stride, std::span<const RowRange> changed, uint8_t* out);

    // Takes bitrate (bit/s, floored at kMinBitrate) from the next frame on, keeping the
    // stream going (no key frame); below the bitrate the encoder was created with, its rate
    // cap has the short buffer of a slow link and trellis quantisation is on. False (logged)
    // when x264 refuses.
    bool SetBitrate(int bitrate);

    // The most bytes Encode writes to out.
    uint32_t capacity() const { return capacity_; }

private:
    H264Encoder() = default;
    bool ConvertInBands(const uint8_t* frame, int stride, bool bottom_up);
    bool ConvertScaled(const uint8_t* frame, int stride, bool bottom_up);
    bool StrideHoldsARow(int stride);
    // Encodes the converted picture into out.
    uint32_t EncodePicture(uint8_t* out);

    x264_t* encoder_ = nullptr;
    x264_picture_t picture_{};
    bool picture_allocated_ = false;
    // Same-size frames go through the band converter; frames to be scaled through swscale.
    std::unique_ptr<BandConverter> band_converter_;
    SwsContext* converter_ = nullptr;
    AVFrame* source_ = nullptr;
    AVFrame* converted_ = nullptr;
    int source_width_ = 0;
    int source_height_ = 0;
    int bytes_per_pixel_ = 0;
    uint32_t capacity_ = 0;
    // The bitrate of Create (bit/s, floored at kMinBitrate).
    int stream_bitrate_ = 0;
    int64_t next_pts_ = 0;
    // The picture holds the conversion of the last frame, a top-down one (x264 copies it, so it
    // survives an encode).
    bool converted_whole_ = false;
    bool reported_stride_ = false;
    bool reported_oversize_ = false;
};

}  // namespace mediapack
