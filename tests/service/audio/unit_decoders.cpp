/*
 * Turns the units a peer received back into interleaved 16-bit samples, so tests can check the
 * sound itself. Each decoder walks the units in order and appends every unit's samples. The Opus
 * and ADPCM decoders give up on the first unit they cannot decode and return no result at all, so
 * a test never measures a partial stream. Both ADPCM decoders drop each block's first frame.
 */
#include "tests/service/audio/unit_decoders.h"

extern "C" {
#include <libavcodec/avcodec.h>
}
#include <opus.h>

#include <cstring>

#include "libs/mediapack/binding/mediapack_binding.h"

namespace vantric::test {

// Copies each unit's bytes as native-order samples; an odd trailing byte is ignored, so a
// 1921-byte unit adds 960 samples.
std::vector<int16_t> JoinPcm(const Units& units) {
    std::vector<int16_t> out;
    for (const auto& unit : units) {
        const size_t at = out.size();
        out.resize(at + unit.size() / 2);
        std::memcpy(out.data() + at, unit.data(), unit.size() / 2 * 2);
    }
    return out;
}

std::optional<std::vector<int16_t>> DecodeOpus(const Units& units, int channels) {
    int error = 0;
    OpusDecoder* decoder = opus_decoder_create(48000, channels, &error);
    if (!decoder) return std::nullopt;
    std::vector<int16_t> out;
    // 5760 frames per channel is 120 ms at 48 kHz, the longest frame Opus can decode, so any valid
    // unit fits.
    std::vector<int16_t> frame(5760 * static_cast<size_t>(channels));
    bool ok = true;
    for (const auto& unit : units) {
        // A decoded frame count of zero or less, including an error code, marks the whole stream
        // as failed.
        const int frames = opus_decode(decoder, unit.data(), static_cast<int>(unit.size()), frame.data(), 5760, 0);
        if (frames <= 0) {
            ok = false;
            break;
        }
        out.insert(out.end(), frame.begin(), frame.begin() + frames * channels);
    }
    opus_decoder_destroy(decoder);
    return ok ? std::optional(out) : std::nullopt;
}

std::optional<std::vector<int16_t>> DecodeAdpcmWithMediapack(const Units& units, int channels) {
    const auto binding = BindMediapack(MEDIAPACK_LIBRARY_DIR, {MediapackPart::Adpcm});
    if (!binding) return std::nullopt;
    std::vector<int16_t> out;
    // The output buffer holds 16384 samples; each decoded block's frame count times channels must
    // stay within it.
    std::vector<int16_t> block(16384);
    for (const auto& unit : units) {
        const int frames = binding->api.adpcmDecodeBlock(block.data(), unit.data(), unit.size(), channels);
        // The frame count includes the block's first frame, so one or fewer means no new audio.
        // Copying starts past that frame's samples: 481 stereo frames give samples 2 through 961,
        // which is 960 samples.
        if (frames <= 1) return std::nullopt;
        out.insert(out.end(), block.begin() + channels, block.begin() + frames * channels);
    }
    return out;
}

std::optional<std::vector<int16_t>> DecodeAdpcmWithFfmpeg(const Units& units, int channels) {
    // block_align is taken from the first unit, so every unit must have that same size, as the
    // fixed 488-byte ADPCM units in the capture test do.
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ADPCM_IMA_WAV);
    if (!codec || units.empty()) return std::nullopt;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    av_channel_layout_default(&context->ch_layout, channels);
    context->sample_rate = 48000;
    context->bits_per_coded_sample = 4;
    context->block_align = static_cast<int>(units.front().size());
    std::optional<std::vector<int16_t>> result;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (avcodec_open2(context, codec, nullptr) == 0) {
        std::vector<int16_t> out;
        bool ok = true;
        for (const auto& unit : units) {
            if (av_new_packet(packet, static_cast<int>(unit.size())) != 0) {
                ok = false;
                break;
            }
            std::memcpy(packet->data, unit.data(), unit.size());
            // Each packet must yield exactly one frame, in planar signed 16-bit; any other result
            // fails the whole decode.
            ok = avcodec_send_packet(context, packet) == 0 && avcodec_receive_frame(context, frame) == 0 &&
                 frame->format == AV_SAMPLE_FMT_S16P;
            av_packet_unref(packet);
            if (!ok) break;
            // Starts at sample 1 to skip the block's first frame, and interleaves the planar
            // channels into one sequence.
            for (int i = 1; i < frame->nb_samples; ++i)
                for (int c = 0; c < channels; ++c) out.push_back(reinterpret_cast<const int16_t*>(frame->data[c])[i]);
        }
        if (ok) result = std::move(out);
    }
    // The frame, the packet and the context are freed on every path, including a failed
    // avcodec_open2.
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return result;
}

}  // namespace vantric::test
