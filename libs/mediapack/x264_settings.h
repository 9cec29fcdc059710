// The x264 settings of the stream: low latency (no lookahead, no B-frames, one unit out per
// frame in), SPS/PPS repeated on every key frame so a viewer can join mid-stream, Annex B.
#pragma once

#include <cstdint>

extern "C" {
#include <x264.h>
}

namespace mediapack {

// x264 does not start without a bitrate; smaller requests are raised to this (bit/s).
inline constexpr int kMinBitrate = 500000;
// The capture's frame rate unless X264SetFrameRate says otherwise; the rate control spends the
// bitrate over that many frames a second. Rates outside 1-240 are not taken.
inline constexpr int kDefaultFrameRate = 30;
inline constexpr int kMaxFrameRate = 240;
// Two seconds of frames between key frames.
inline constexpr int kKeyFrameSeconds = 2;

// Encoder threads: automatic threading on many cores is slower than 2 to 4 sliced threads.
int EncoderThreadCount();

// The lowest quantiser the rate control may choose. On a still screen the average bitrate
// would otherwise be spent refining the picture far past what the eye sees, down to quantiser
// 0, which makes the stream and every key frame and the units after it much larger; at 18
// H.264 is already visually lossless.
inline constexpr int kMinQuantiser = 18;

// The rate cap's buffer: a second of the bitrate for the stream's own rate; a tenth of a
// second once the bitrate was lowered below it (a slow link), so that no key frame or burst
// of units holds the link for much longer than that.
inline constexpr int kStreamBufferMs = 1000;
inline constexpr int kLoweredBufferMs = 100;

// Sets the average bitrate (bit/s, floored at kMinBitrate) and a rate cap of the same size
// over a buffer of bufferMs.
void ApplyBitrate(x264_param_t* param, int bitrate, int bufferMs);

// Fills param for an I420 stream of width x height at bitrate bit/s (floored at kMinBitrate)
// and frameRate frames a second, one time stamp per frame. Returns false when x264 does not
// know the preset.
bool ApplyStreamSettings(x264_param_t* param, int width, int height, int bitrate, int frameRate, int threads);

}  // namespace mediapack
