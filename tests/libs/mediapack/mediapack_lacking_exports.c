/* A libmediapack.so that lacks X264Encode and adpcm_decode_block: every other export exists
 * and does nothing. The binding test loads it in place of the real library. */
#include <stddef.h>
#include <stdint.h>

#define EXPORT __attribute__((visibility("default")))

EXPORT void* OpusDecoderInit(int rate, int channels) { return NULL; }
EXPORT int OpusDecode(void* d, const uint8_t* p, int n, int16_t* pcm, int max) { return -1; }
EXPORT void OpusDecoderRelease(void* d) {}
EXPORT void* OpusEncoderInit(int rate, int channels) { return NULL; }
EXPORT int OpusEncode(void* e, const int16_t* pcm, int frames, uint8_t* out, int capacity) { return -1; }
EXPORT void OpusEncoderRelease(void* e) {}
EXPORT void* adpcm_create_context(int channels, int lookahead, int noise_shaping, int32_t deltas[2]) { return NULL; }
EXPORT void adpcm_encode_block(void* c, uint8_t* out, size_t* n, const int16_t* pcm, int frames) {}
EXPORT void adpcm_free_context(void* c) {}
EXPORT int X264Init(int f, int sw, int sh, int ow, int oh, int bitrate) { return -1; }
EXPORT void X264EncodeVFlip(const uint8_t* frame, int stride, uint8_t* out, uint32_t* n) {}
EXPORT void X264Release(void) {}
EXPORT int HWEncoderInit(int codec, void* device, int w, int h, int rate, int param, int64_t bitrate, void* provider,
                         void* sink) {
    return -1;
}
EXPORT void HWEncderRelease(void) {}
