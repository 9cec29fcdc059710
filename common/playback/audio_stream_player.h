// Plays one compressed sound stream that arrives as media packets: joins the packets into
// units, decodes them (AAC with FFmpeg; IMA-ADPCM and Opus with libmediapack.so) and queues
// 16-bit PCM on an SDL device. The ADPCM and Opus streams (a host's live sound) go through a
// PlayoutQueue on a device of 20 ms buffers, so they play a small, bounded delay behind the
// host and ride out arrival jitter. Every size comes from what the remote sends, so each is
// checked first: a player whose stream cannot be played stays silent and drops what it is
// given.
//
// Threads: one thread at a time feeds a player; SDL's audio thread drains the queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/media/packet_reassembler.h"
#include "common/playback/aac_unit_decoder.h"
#include "common/playback/audio_output.h"
#include "common/playback/pcm_resampler.h"
#include "common/playback/playout_queue.h"
#include "libs/mediapack/binding/mediapack_binding.h"

namespace vantric {

enum class AudioCodec : int { Aac = 1, ImaAdpcm = 2, Opus = 3 };

class AudioStreamPlayer {
public:
    // The device's buffer for ADPCM and Opus: what it takes from the queue at a time.
    static constexpr int kDeviceBufferMs = 20;

    // codec: 1 AAC, 2 IMA-ADPCM, 3 Opus; anything else plays nothing. opusFrameSamples is the
    // stream's largest Opus frame per channel.
    AudioStreamPlayer(int codec, int sampleRate, int channels, int unused, int opusFrameSamples);
    ~AudioStreamPlayer();
    AudioStreamPlayer(const AudioStreamPlayer&) = delete;
    AudioStreamPlayer& operator=(const AudioStreamPlayer&) = delete;

    // One media packet as received; plays once the packets make a whole unit. Always 0.
    int Play(const uint8_t* packet, size_t length);

    // Sound queued on the device and not played yet.
    uint32_t QueuedBytes() const { return output_.QueuedBytes(); }
    // The ADPCM or Opus stream's play-out queue; null for AAC and a stream that cannot play.
    const PlayoutQueue* playout() const { return playout_ ? &*playout_ : nullptr; }

private:
    bool SetUpAdpcm();
    bool SetUpOpus();
    int DecodeAac(const uint8_t* unit, size_t length);
    void PlayAdpcm(const uint8_t* unit, size_t length);
    void PlayOpus(const uint8_t* unit, size_t length);
    bool OpenLiveOutput();

    int channels_ = 0;
    int rate_ = 0;
    int opusFrameSamples_ = 0;
    int opusDecodeRate_ = 0;
    AudioCodec codec_ = AudioCodec::Aac;
    bool audioStarted_ = false;  // SDL's audio subsystem is ours to stop
    bool playing_ = false;       // set up for the stream; otherwise packets are dropped
    std::optional<MediapackBinding> mediapack_;
    void* opusDecoder_ = nullptr;
    std::optional<AacUnitDecoder> aac_;
    PcmResampler opusResampler_;  // Opus decoded at 48 kHz for rates Opus cannot give
    std::vector<int16_t> pcm_;
    AudioOutput output_;
    std::optional<PlayoutQueue> playout_;  // ADPCM and Opus
    PacketReassembler reassembler_;
};

}  // namespace vantric
