// The Opus exports over libopus, set for low delay. Handles are libopus's own objects.
#include <opus.h>

#include <algorithm>
#include <new>
#include <type_traits>

#include "base/log.h"
#include "mediapack/mediapack.h"

// Each export must have exactly its header's function-pointer type, so callers that resolve it by
// name call it with the right signature; any mismatch stops the build.
static_assert(std::is_same_v<decltype(&OpusDecoderInit), OpusDecoderInitFn>);
static_assert(std::is_same_v<decltype(&OpusDecode), OpusDecodeFn>);
static_assert(std::is_same_v<decltype(&OpusDecoderRelease), OpusDecoderReleaseFn>);
static_assert(std::is_same_v<decltype(&OpusEncoderInit), OpusEncoderInitFn>);
static_assert(std::is_same_v<decltype(&OpusEncode), OpusEncodeFn>);
static_assert(std::is_same_v<decltype(&OpusEncoderRelease), OpusEncoderReleaseFn>);

namespace {

// The encoder's bitrate scales with the channel count: 64000 bit/s for mono, 128000 for stereo.
constexpr int kBitratePerChannel = 64000;

// libopus keeps the channel count inside its state but offers no getter; the decoder bounds
// its output with it, so it travels with the handle.
struct Decoder {
    OpusDecoder* opus;
    int channels;
};

// Both init exports check with this before calling libopus, so an unsupported rate or channel
// count is logged and gives a null handle.
bool RateAndChannelsSupported(int rate, int channels) {
    bool rate_ok = rate == 8000 || rate == 12000 || rate == 16000 || rate == 24000 || rate == 48000;
    return rate_ok && (channels == 1 || channels == 2);
}

}  // namespace

extern "C" {

void* OpusDecoderInit(int rate, int channels) {
    if (!RateAndChannelsSupported(rate, channels)) {
        VLOG_ERROR("mediapack", "Opus cannot decode at %d Hz with %d channels", rate, channels);
        return nullptr;
    }
    int error = OPUS_OK;
    OpusDecoder* opus = opus_decoder_create(rate, channels, &error);
    if (!opus) {
        VLOG_ERROR("mediapack", "Opus decoder: %s", opus_strerror(error));
        return nullptr;
    }
    // If the wrapper cannot be allocated, the libopus decoder is destroyed and null is returned,
    // so nothing leaks.
    auto* decoder = new (std::nothrow) Decoder{opus, channels};
    if (!decoder) opus_decoder_destroy(opus);
    return decoder;
}

int OpusDecode(void* decoder, const uint8_t* packet, int length, int16_t* pcm, int max_samples_per_channel) {
    // Null pointers and non-positive sizes give OPUS_BAD_ARG without reaching libopus.
    if (!decoder || !packet || length <= 0 || !pcm || max_samples_per_channel <= 0) return OPUS_BAD_ARG;
    auto* state = static_cast<Decoder*>(decoder);
    // This is how many samples per channel fit in MEDIAPACK_OPUS_PCM_CAPACITY bytes of 16-bit PCM:
    // 10240 / 4 = 2560 for stereo, 5120 for mono. The smaller of it and the caller's limit becomes
    // the frame size, so the header's cap holds even when the caller asks for more.
    int fitting = MEDIAPACK_OPUS_PCM_CAPACITY / (2 * state->channels);
    // The final 0 decodes the packet itself rather than recovering the previous frame from forward
    // error correction.
    return opus_decode(state->opus, packet, length, pcm, std::min(max_samples_per_channel, fitting), 0);
}

// A null handle is ignored; otherwise the libopus state is freed before its wrapper.
void OpusDecoderRelease(void* decoder) {
    auto* state = static_cast<Decoder*>(decoder);
    if (!state) return;
    opus_decoder_destroy(state->opus);
    delete state;
}

void* OpusEncoderInit(int rate, int channels) {
    if (!RateAndChannelsSupported(rate, channels)) {
        VLOG_ERROR("mediapack", "Opus cannot encode at %d Hz with %d channels", rate, channels);
        return nullptr;
    }
    int error = OPUS_OK;
    OpusEncoder* encoder = opus_encoder_create(rate, channels, OPUS_APPLICATION_RESTRICTED_LOWDELAY, &error);
    if (!encoder) {
        VLOG_ERROR("mediapack", "Opus encoder: %s", opus_strerror(error));
        return nullptr;
    }
    // If the bitrate is refused, the encoder is destroyed, so a caller never holds one at
    // libopus's default bitrate.
    error = opus_encoder_ctl(encoder, OPUS_SET_BITRATE(kBitratePerChannel * channels));
    if (error != OPUS_OK) {
        VLOG_ERROR("mediapack", "Opus bitrate: %s", opus_strerror(error));
        opus_encoder_destroy(encoder);
        return nullptr;
    }
    return encoder;
}

int OpusEncode(void* encoder, const int16_t* pcm, int frames, uint8_t* out, int capacity) {
    if (!encoder || !pcm || !out || frames <= 0 || capacity <= 0) return OPUS_BAD_ARG;
    return opus_encode(static_cast<OpusEncoder*>(encoder), pcm, frames, out, capacity);
}

// Encoder handles are the bare OpusEncoder, unlike decoder handles, so no wrapper is freed.
void OpusEncoderRelease(void* encoder) {
    if (encoder) opus_encoder_destroy(static_cast<OpusEncoder*>(encoder));
}

}  // extern "C"
