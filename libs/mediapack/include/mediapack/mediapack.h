/* mediapack: the codec library the programs load from their own folder (libmediapack.so).
 * Opus encode and decode, IMA-ADPCM blocks, one process-wide x264 encoder with colour
 * conversion and scaling, and the hardware-encoder entry points (no hardware encoder here).
 * Callers resolve the exports one by one; each has a matching function-pointer type below. */
#ifndef MEDIAPACK_MEDIAPACK_H
#define MEDIAPACK_MEDIAPACK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MEDIAPACK_API __attribute__((visibility("default")))

/* Capacities the library never writes past. */

/* OpusEncode's output: callers pass (and own) a buffer of this size. */
#define MEDIAPACK_OPUS_PACKET_CAPACITY 10240
/* OpusDecode writes at most this many bytes of PCM, whatever the sample count asked for. */
#define MEDIAPACK_OPUS_PCM_CAPACITY 10240
/* An ADPCM block holds at most one 10240-byte packet of PCM plus the leading frame carried
 * from the previous block: adpcm_encode_block refuses more frames, adpcm_decode_block refuses
 * a block that holds more, so it writes at most 10240 + 2 x channels bytes. Such a block is
 * at most 2568 bytes long. */
#define MEDIAPACK_ADPCM_MAX_FRAMES(channels) (10240 / (2 * (channels)) + 1)
/* An x264 unit is never longer than out w x out h x 3 bytes (but at least
 * MEDIAPACK_X264_UNIT_MIN, which holds a tiny picture's key frame with its headers) nor than
 * MEDIAPACK_X264_UNIT_MAX; a longer unit is dropped (out length 0). Callers give X264Encode a
 * buffer of mediapack_x264_unit_capacity. */
#define MEDIAPACK_X264_UNIT_MIN 4096u
#define MEDIAPACK_X264_UNIT_MAX (16u * 1024u * 1024u)

static inline uint32_t mediapack_x264_unit_capacity(int out_width, int out_height) {
    uint64_t frame = (uint64_t)(out_width > 0 ? out_width : 0) * (uint64_t)(out_height > 0 ? out_height : 0) * 3u;
    if (frame == 0) return 0;
    if (frame < MEDIAPACK_X264_UNIT_MIN) return MEDIAPACK_X264_UNIT_MIN;
    return frame < MEDIAPACK_X264_UNIT_MAX ? (uint32_t)frame : MEDIAPACK_X264_UNIT_MAX;
}

/* Pixel formats of X264Init, numbered as FFmpeg's. */
#define MEDIAPACK_PIXEL_BGR24 3
#define MEDIAPACK_PIXEL_BGRA 28

/* Hardware-encoder callbacks. The provider fills the target with the next frame and returns
 * 0 (new frame), 1 (none yet) or a negative error; it reports the current device and
 * immediate context through its out parameters. The sink receives one encoded unit. */
typedef int (*EncoderFrameProvider)(void** device, void** context, void* target);
typedef int (*EncodedUnitSink)(const uint8_t* data, uint32_t length);

/* Opus. rate is 8000, 12000, 16000, 24000 or 48000 and channels 1 or 2; anything else gives
 * a null handle. OpusDecode returns the samples per channel written (> 0) or a negative
 * error; OpusEncode returns the bytes of one packet (> 0) or a negative error. frames must be
 * an Opus frame length: 2.5, 5, 10, 20, 40 or 60 ms of samples. */
MEDIAPACK_API void* OpusDecoderInit(int rate, int channels);
MEDIAPACK_API int OpusDecode(void* decoder, const uint8_t* packet, int length, int16_t* pcm,
                             int max_samples_per_channel);
MEDIAPACK_API void OpusDecoderRelease(void* decoder);
MEDIAPACK_API void* OpusEncoderInit(int rate, int channels);
MEDIAPACK_API int OpusEncode(void* encoder, const int16_t* pcm, int frames, uint8_t* out, int capacity);
MEDIAPACK_API void OpusEncoderRelease(void* encoder);

/* IMA-ADPCM in the WAV block layout: per channel a header (s16 first sample, u8 step index,
 * u8 0), then groups of 4 bytes per channel holding 8 samples each (low nibble first).
 * A block of n frames carries its first frame verbatim in the header; callers pass the
 * previous block's last frame first, so n = new frames + 1. When n - 1 is not a multiple of
 * 8, the last group is filled by repeating the last frame. channels is 1 or 2; lookahead and
 * noise shaping must be 0; initial_deltas (may be null) set each channel's first step. */
MEDIAPACK_API void* adpcm_create_context(int channels, int lookahead, int noise_shaping, int32_t initial_deltas[2]);
/* Writes one block to out and its size to *out_length (0 when refused). */
MEDIAPACK_API void adpcm_encode_block(void* context, uint8_t* out, size_t* out_length, const int16_t* pcm, int frames);
MEDIAPACK_API void adpcm_free_context(void* context);
/* Returns the samples per channel decoded into pcm, 0 for a block it refuses. */
MEDIAPACK_API int adpcm_decode_block(int16_t* pcm, const uint8_t* block, size_t length, int channels);

/* x264: one encoder per process. X264Init returns 0 when the encoder runs, -1 otherwise
 * (a bitrate <= 0 or too small for x264 is raised to a floor). Odd output sizes are rounded
 * down to even ones. X264Encode takes one top-down frame in the init's pixel format; on
 * return *out_length > 0 means out holds one H.264 unit (Annex B; key frames carry SPS and
 * PPS). flags is reserved: callers pass 0. X264EncodeVFlip takes a bottom-up image.
 * X264SetFrameRate sets the frames per second of the next X264Init (30 until set; 1-240, other
 * values are ignored): the bitrate is spent over that many frames a second. X264SetBitrate
 * changes the running encoder's bitrate (bit/s, raised to the same floor as X264Init's) from
 * the next frame on, without restarting it or forcing a key frame; it returns 0 when taken,
 * -1 without an encoder or when x264 refuses. X264EncodeChanged is X264Encode for a frame of
 * which only some rows differ from the frame of the previous encode: rows holds range_count
 * pairs (first row, row past the last) counted from the top; the previous frame's colour
 * conversion is kept and only the changed rows are converted again. range_count 0 encodes the
 * previous picture again without converting anything. The units are the same bytes as
 * X264Encode's of the whole frame. */
MEDIAPACK_API int X264Init(int pixel_format, int source_width, int source_height, int out_width, int out_height,
                           int bitrate);
MEDIAPACK_API void X264Encode(const uint8_t* frame, int stride, uint8_t* out, uint32_t* out_length, int flags);
MEDIAPACK_API void X264EncodeVFlip(const uint8_t* frame, int stride, uint8_t* out, uint32_t* out_length);
MEDIAPACK_API void X264EncodeChanged(const uint8_t* frame, int stride, const int32_t* rows, int range_count,
                                     uint8_t* out, uint32_t* out_length);
MEDIAPACK_API void X264Release(void);
MEDIAPACK_API void X264SetFrameRate(int frames_per_second);
MEDIAPACK_API int X264SetBitrate(int bitrate);

/* Hardware encoder: codec 0 asks for H.264, nonzero for HEVC. There is no hardware encoder
 * on this platform: HWEncoderInit returns nonzero at once and never calls the callbacks. */
MEDIAPACK_API int HWEncoderInit(int codec, void* device, int width, int height, int frame_rate, int parameter,
                                int64_t bitrate, EncoderFrameProvider provider, EncodedUnitSink sink);
MEDIAPACK_API void HWEncderRelease(void);

/* Function-pointer types for callers that resolve the exports by name. */
typedef void* (*OpusDecoderInitFn)(int rate, int channels);
typedef int (*OpusDecodeFn)(void* decoder, const uint8_t* packet, int length, int16_t* pcm,
                            int max_samples_per_channel);
typedef void (*OpusDecoderReleaseFn)(void* decoder);
typedef void* (*OpusEncoderInitFn)(int rate, int channels);
typedef int (*OpusEncodeFn)(void* encoder, const int16_t* pcm, int frames, uint8_t* out, int capacity);
typedef void (*OpusEncoderReleaseFn)(void* encoder);
typedef void* (*AdpcmCreateContextFn)(int channels, int lookahead, int noise_shaping, int32_t initial_deltas[2]);
typedef void (*AdpcmEncodeBlockFn)(void* context, uint8_t* out, size_t* out_length, const int16_t* pcm, int frames);
typedef void (*AdpcmFreeContextFn)(void* context);
typedef int (*AdpcmDecodeBlockFn)(int16_t* pcm, const uint8_t* block, size_t length, int channels);
typedef int (*X264InitFn)(int pixel_format, int source_width, int source_height, int out_width, int out_height,
                          int bitrate);
typedef void (*X264EncodeFn)(const uint8_t* frame, int stride, uint8_t* out, uint32_t* out_length, int flags);
typedef void (*X264EncodeVFlipFn)(const uint8_t* frame, int stride, uint8_t* out, uint32_t* out_length);
typedef void (*X264EncodeChangedFn)(const uint8_t* frame, int stride, const int32_t* rows, int range_count,
                                    uint8_t* out, uint32_t* out_length);
typedef void (*X264ReleaseFn)(void);
typedef void (*X264SetFrameRateFn)(int frames_per_second);
typedef int (*X264SetBitrateFn)(int bitrate);
typedef int (*HWEncoderInitFn)(int codec, void* device, int width, int height, int frame_rate, int parameter,
                               int64_t bitrate, EncoderFrameProvider provider, EncodedUnitSink sink);
typedef void (*HWEncderReleaseFn)(void);

#ifdef __cplusplus
}
#endif

#endif
