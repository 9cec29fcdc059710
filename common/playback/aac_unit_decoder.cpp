/*
 * Decodes AAC with FFmpeg: Decode cuts the input into packets with the parser, DecodePacket sends
 * each to the decoder and pulls frames, and the resampler turns them into PCM for the caller's
 * sink. When any setup step fails the decoder stays not ready and Decode returns 0 at once.
 */
#include "common/playback/aac_unit_decoder.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "base/log.h"

namespace vantric {
namespace {

constexpr const char* kLog = "sound";

// FFmpeg's messages go to the program's log, each cut at 1023 characters.
void AvLogToLog(void* /*object*/, int level, const char* format, va_list arguments) {
    char text[1024];
    vsnprintf(text, sizeof text, format, arguments);
    size_t length = strlen(text);
    while (length && text[length - 1] == '\n') text[--length] = '\0';
    if (length == 0) return;
    // Lower FFmpeg levels are more severe, so error and below map to Error, and anything above
    // info, such as verbose or debug, maps to Debug.
    const LogLevel ours = level <= AV_LOG_ERROR     ? LogLevel::Error
                          : level <= AV_LOG_WARNING ? LogLevel::Warning
                          : level <= AV_LOG_INFO    ? LogLevel::Info
                                                    : LogLevel::Debug;
    Log(ours, "ffmpeg", "%s", text);
}

}  // namespace

AacUnitDecoder::AacUnitDecoder() {
    static std::once_flag logInstalled;
    // The FFmpeg log callback is process-wide, so it is installed once however many decoders are
    // made.
    std::call_once(logInstalled, [] { av_log_set_callback(AvLogToLog); });
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    if (!codec) {
        VLOG_ERROR(kLog, "no AAC decoder");
        return;
    }
    parser_ = av_parser_init(codec->id);
    context_ = avcodec_alloc_context3(codec);
    if (!parser_ || !context_ || avcodec_open2(context_, codec, nullptr) < 0) {
        VLOG_ERROR(kLog, "cannot open the AAC decoder");
        return;
    }
    frame_ = av_frame_alloc();
    if (frame_) packet_ = av_packet_alloc();
}

AacUnitDecoder::~AacUnitDecoder() {
    avcodec_free_context(&context_);
    if (parser_) av_parser_close(parser_);
    av_packet_free(&packet_);
    av_frame_free(&frame_);
}

int AacUnitDecoder::Decode(const uint8_t* unit, size_t length, const FrameSink& sink) {
    if (!ready()) return 0;
    while (length > 0) {
        uint8_t* data = nullptr;
        int size = 0;
        // av_parser_parse2 takes an int size, so longer input is fed in chunks of at most
        // INT32_MAX bytes over several loop turns.
        const int chunk = static_cast<int>(std::min<size_t>(length, INT32_MAX));
        const int used =
            av_parser_parse2(parser_, context_, &data, &size, unit, chunk, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        // A parser error abandons the rest of the unit and returns 1; every other path returns 0.
        if (used < 0) return 1;
        unit += used;
        length -= static_cast<size_t>(used);
        if (size > 0) {
            packet_->data = data;
            packet_->size = size;
            DecodePacket(sink);
            packet_->data = nullptr;
            packet_->size = 0;
        } else if (used == 0) {
            break;
        }
    }
    return 0;
}

void AacUnitDecoder::DecodePacket(const FrameSink& sink) {
    if (avcodec_send_packet(context_, packet_) < 0) return;
    while (avcodec_receive_frame(context_, frame_) == 0) {
        const int channels = context_->ch_layout.nb_channels;
        // The resampler is configured from the first decoded frame and reused afterwards; a failed
        // configuration drops this frame and stops work on this packet.
        if (!resampler_.configured() && !resampler_.Configure(frame_->ch_layout, frame_->format, frame_->sample_rate,
                                                              channels, context_->sample_rate)) {
            av_frame_unref(frame_);
            return;
        }
        const PcmFrame pcm{resampler_.Convert(frame_->extended_data, frame_->nb_samples), context_->sample_rate,
                           channels, frame_->nb_samples};
        av_frame_unref(frame_);
        // An empty conversion or a sink that returns false ends this packet.
        if (pcm.pcm.empty() || !sink(pcm)) {
            // Drain what the decoder still holds for this packet without playing it.
            while (avcodec_receive_frame(context_, frame_) == 0) av_frame_unref(frame_);
            return;
        }
    }
}

}  // namespace vantric
