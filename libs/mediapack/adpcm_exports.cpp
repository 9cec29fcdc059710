// The IMA-ADPCM exports: a context is one heap-held encoder.
#include <new>
#include <type_traits>

#include "base/log.h"
#include "ima_adpcm.h"
#include "mediapack/mediapack.h"

// These compile-time checks tie the definitions to the function types and frame bound declared in
// the public header.
static_assert(std::is_same_v<decltype(&adpcm_create_context), AdpcmCreateContextFn>);
static_assert(std::is_same_v<decltype(&adpcm_encode_block), AdpcmEncodeBlockFn>);
static_assert(std::is_same_v<decltype(&adpcm_free_context), AdpcmFreeContextFn>);
static_assert(std::is_same_v<decltype(&adpcm_decode_block), AdpcmDecodeBlockFn>);
static_assert(MEDIAPACK_ADPCM_MAX_FRAMES(1) == mediapack::AdpcmMaxFrames(1));
static_assert(MEDIAPACK_ADPCM_MAX_FRAMES(2) == mediapack::AdpcmMaxFrames(2));

extern "C" {

void* adpcm_create_context(int channels, int lookahead, int noise_shaping, int32_t initial_deltas[2]) {
    if (lookahead != 0 || noise_shaping != 0) {
        VLOG_ERROR("mediapack", "ADPCM lookahead %d and noise shaping %d are not supported (only 0)", lookahead,
                   noise_shaping);
        return nullptr;
    }
    // An empty result means an unsupported channel count; otherwise the encoder is copied onto the
    // heap, and with nothrow a failed allocation also returns null.
    auto encoder = mediapack::AdpcmEncoder::Create(channels, initial_deltas);
    if (!encoder) {
        VLOG_ERROR("mediapack", "ADPCM supports 1 or 2 channels, not %d", channels);
        return nullptr;
    }
    return new (std::nothrow) mediapack::AdpcmEncoder(*encoder);
}

void adpcm_encode_block(void* context, uint8_t* out, size_t* out_length, const int16_t* pcm, int frames) {
    // The length is zeroed before the other checks, so a call with a null context, output or input
    // reports an empty block.
    if (!out_length) return;
    *out_length = 0;
    if (!context || !out || !pcm) return;
    *out_length = static_cast<mediapack::AdpcmEncoder*>(context)->EncodeBlock(pcm, frames, out);
}

// Takes the pointer adpcm_create_context returned; deleting null does nothing.
void adpcm_free_context(void* context) { delete static_cast<mediapack::AdpcmEncoder*>(context); }

int adpcm_decode_block(int16_t* pcm, const uint8_t* block, size_t length, int channels) {
    // Null buffers give 0; otherwise the decoder's own result is returned.
    if (!pcm || !block) return 0;
    return mediapack::AdpcmDecodeBlock(block, length, channels, pcm);
}

}  // extern "C"
