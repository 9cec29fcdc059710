/*
 * Builds the decoding path that the codec number picks for one stream. The constructor starts SDL
 * audio and sets up AAC, ADPCM or Opus, and playing_ records whether that worked. Play passes each
 * packet to the reassembler and hands on only whole, non-empty units. ADPCM and Opus decode into
 * the shared pcm_ buffer and are pushed through the play-out queue, on a device opened during
 * setup. AAC opens its device from the first decoded frame's rate and channels and queues each
 * frame to it directly.
 */
#include "common/playback/audio_stream_player.h"

#include <SDL.h>

#include <algorithm>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include "base/log.h"

namespace vantric {
namespace {

constexpr const char* kLog = "sound";
constexpr int kOpusFallbackRate = 48000;

// The rates the Opus decoder is asked to give directly; any other rate decodes at the fallback and
// is resampled.
bool IsOpusRate(int rate) { return rate == 8000 || rate == 12000 || rate == 16000 || rate == 24000 || rate == 48000; }

// The samples per channel of a WAV-layout IMA-ADPCM block: a 4-byte header per channel
// holding the first sample, then two samples per byte.
size_t AdpcmBlockFrames(size_t length, int channels) {
    const size_t header = 4 * static_cast<size_t>(channels);
    // The added one is the sample stored in each channel's header. A 36-byte stereo block gives
    // (36 - 8) * 2 / 2 + 1 = 29 frames; a block shorter than its headers gives 0.
    return length < header ? 0 : (length - header) * 2 / static_cast<size_t>(channels) + 1;
}

}  // namespace

AudioStreamPlayer::AudioStreamPlayer(int codec, int sampleRate, int channels, int /*unused*/, int opusFrameSamples)
    : channels_(channels), rate_(sampleRate), opusFrameSamples_(opusFrameSamples) {
    // An unknown codec leaves playing_ false, so Play drops every packet; aac_ is never made in
    // that case.
    if (codec < 1 || codec > 3) {
        VLOG_WARN(kLog, "sound stream of unknown type %d: not played", codec);
        return;
    }
    codec_ = static_cast<AudioCodec>(codec);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        VLOG_ERROR(kLog, "no sound output: %s", SDL_GetError());
        return;
    }
    // Set only after SDL's audio subsystem started, so the destructor quits exactly what this
    // player started.
    audioStarted_ = true;
    switch (codec_) {
        case AudioCodec::Aac:
            aac_.emplace();
            // ready() is true only when the decoder got as far as allocating its packet.
            playing_ = aac_->ready();  // the first decoded frame opens the device
            break;
        case AudioCodec::ImaAdpcm: playing_ = SetUpAdpcm(); break;
        case AudioCodec::Opus: playing_ = SetUpOpus(); break;
    }
}

AudioStreamPlayer::~AudioStreamPlayer() {
    aac_.reset();
    output_.Close();
    // The Opus decoder is released only if setup made one.
    if (opusDecoder_) mediapack_->api.opusDecoderRelease(opusDecoder_);
    if (audioStarted_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool AudioStreamPlayer::SetUpAdpcm() {
    if (channels_ < 1 || channels_ > 2 || rate_ <= 0) {
        VLOG_WARN(kLog, "ADPCM stream of %d channels at %d Hz: not played", channels_, rate_);
        return false;
    }
    mediapack_ = BindMediapack("", {});
    if (!mediapack_ || !mediapack_->api.adpcmDecodeBlock) {
        VLOG_WARN(kLog, "no ADPCM decoder in libmediapack.so: the stream is not played");
        return false;
    }
    if (!OpenLiveOutput()) return false;
    // pcm_ holds the library's largest ADPCM block for this channel count, interleaved; PlayAdpcm
    // checks each block against this size before decoding it.
    pcm_.resize(static_cast<size_t>(MEDIAPACK_ADPCM_MAX_FRAMES(channels_)) * channels_);
    return true;
}

bool AudioStreamPlayer::SetUpOpus() {
    if (channels_ < 1 || channels_ > 2 || rate_ <= 0) {
        VLOG_WARN(kLog, "Opus stream of %d channels at %d Hz: not played", channels_, rate_);
        return false;
    }
    mediapack_ = BindMediapack("", {});
    const MediapackApi* api = mediapack_ ? &mediapack_->api : nullptr;
    if (!api || !api->opusDecoderInit || !api->opusDecode || !api->opusDecoderRelease) {
        VLOG_WARN(kLog, "no Opus decoder in libmediapack.so: the stream is not played");
        return false;
    }
    // Opus cannot give every rate (44.1 kHz among them): decode at 48 kHz and resample.
    opusDecodeRate_ = IsOpusRate(rate_) ? rate_ : kOpusFallbackRate;
    opusDecoder_ = api->opusDecoderInit(opusDecodeRate_, channels_);
    if (!opusDecoder_) {
        VLOG_WARN(kLog, "no Opus decoder for %d channels at %d Hz", channels_, opusDecodeRate_);
        return false;
    }
    // For example, a 44100 Hz stream decodes at 48000 and is converted to 44100 with the same
    // channel count. The resampler is configured only here, so configured() later tells PlayOpus
    // whether to resample.
    if (opusDecodeRate_ != rate_) {
        AVChannelLayout layout{};
        av_channel_layout_default(&layout, channels_);
        const bool made = opusResampler_.Configure(layout, AV_SAMPLE_FMT_S16, opusDecodeRate_, channels_, rate_);
        av_channel_layout_uninit(&layout);
        if (!made) return false;
    }
    if (!OpenLiveOutput()) return false;
    // The buffer's size bounds every decode: PlayOpus caps the frames it asks for at this size
    // over the channel count.
    pcm_.resize(MEDIAPACK_OPUS_PCM_CAPACITY / 2);
    return true;
}

// A device that takes 20 ms at a time (10 ms gave more dropouts on a loaded machine): what
// it holds beyond the queue is small and the queue drains evenly, so the play-out queue's
// cushion is what decides the delay.
bool AudioStreamPlayer::OpenLiveOutput() {
    // Integer division gives whole frames per 20 ms: 48000 Hz stereo gives 960 frames * 2 channels
    // * 2 bytes = 3840 bytes, and 44100 Hz gives 882 frames.
    const auto bufferBytes = static_cast<uint32_t>(rate_ / (1000 / kDeviceBufferMs)) * channels_ * 2;
    if (output_.Open(rate_, channels_, bufferBytes) != 0) return false;
    // The queue refers to output_; output_ is declared before playout_, so playout_ is destroyed
    // first.
    playout_.emplace(output_, rate_, channels_);
    return true;
}

int AudioStreamPlayer::Play(const uint8_t* packet, size_t length) {
    if (!playing_ || !packet) return 0;
    const uint8_t* unit = nullptr;
    size_t unitLength = 0;
    // Packets that do not complete a unit, and empty units, end here without decoding.
    if (reassembler_.Push(packet, length, unit, unitLength) != PacketReassembler::kUnitReady || unitLength == 0)
        return 0;
    switch (codec_) {
        case AudioCodec::Aac: DecodeAac(unit, unitLength); break;
        case AudioCodec::ImaAdpcm: PlayAdpcm(unit, unitLength); break;
        case AudioCodec::Opus: PlayOpus(unit, unitLength); break;
    }
    return 0;
}

void AudioStreamPlayer::PlayAdpcm(const uint8_t* unit, size_t length) {
    // A block holding more frames than the buffer is dropped before it is decoded.
    if (AdpcmBlockFrames(length, channels_) * channels_ > pcm_.size()) {
        VLOG_DEBUG(kLog, "ADPCM block of %zu bytes dropped", length);
        return;
    }
    // The size check above keeps a block announced by the remote from writing past pcm_.
    const int frames = mediapack_->api.adpcmDecodeBlock(pcm_.data(), unit, length, channels_);
    // Bytes are frames * channels * 2, for 16-bit interleaved samples.
    if (frames > 0) playout_->Push(pcm_.data(), static_cast<uint32_t>(frames) * channels_ * 2);
}

void AudioStreamPlayer::PlayOpus(const uint8_t* unit, size_t length) {
    // The decoder takes the length as an int, so a larger unit is dropped.
    if (length > INT32_MAX) return;
    // The decoder never writes more than the buffer holds, whatever the stream announced.
    int limit = static_cast<int>(pcm_.size()) / channels_;
    // The announced frame size caps the decode only at the stream's own rate; at the fallback rate
    // the buffer alone bounds it.
    if (opusFrameSamples_ > 0 && opusDecodeRate_ == rate_) limit = std::min(limit, opusFrameSamples_);
    const int frames = mediapack_->api.opusDecode(opusDecoder_, unit, static_cast<int>(length), pcm_.data(), limit);
    if (frames <= 0) return;
    if (!opusResampler_.configured()) {
        playout_->Push(pcm_.data(), static_cast<uint32_t>(frames) * channels_ * 2);
        return;
    }
    // Interleaved 16-bit PCM is a single plane for the resampler.
    const uint8_t* planes[1] = {reinterpret_cast<const uint8_t*>(pcm_.data())};
    const std::span<const uint8_t> resampled = opusResampler_.Convert(planes, frames);
    if (!resampled.empty()) playout_->Push(resampled.data(), static_cast<uint32_t>(resampled.size()));
}

int AudioStreamPlayer::DecodeAac(const uint8_t* unit, size_t length) {
    return aac_->Decode(unit, length, [this](const PcmFrame& frame) {
        if (!output_.open()) {
            // The AAC device is sized for one decoded frame, for example 1024 samples in stereo
            // give 4096 bytes. The channel check comes before Open, which divides by the channel
            // count; returning false stops the packet's remaining frames.
            const uint32_t chunk = static_cast<uint32_t>(frame.samples) * frame.channels * 2;
            if (frame.channels < 1 || output_.Open(frame.rate, frame.channels, chunk) != 0) return false;
        }
        return output_.Queue(frame.pcm.data(), static_cast<uint32_t>(frame.pcm.size()));
    });
}

}  // namespace vantric
