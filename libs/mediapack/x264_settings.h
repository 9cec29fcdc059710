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
inline constexpr int kFrameRate = 60;
// Two seconds of frames between key frames at the nominal rate.
inline constexpr int kKeyFrameInterval = 2 * kFrameRate;

// Encoder threads: automatic threading on many cores is slower than 2 to 4 sliced threads.
int EncoderThreadCount();

// Fills param for an I420 stream of width x height at bitrate bit/s (floored at kMinBitrate).
// Returns false when x264 does not know the preset.
bool ApplyStreamSettings(x264_param_t* param, int width, int height, int bitrate, int threads);

}  // namespace mediapack
