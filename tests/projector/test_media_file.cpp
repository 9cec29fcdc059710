/*
 * Writes short MP4 files for player tests with FFmpeg, and reads back the picture number such
 * files draw. WriteTestMp4 sets up an H.264 video track, an AAC stereo track or both through
 * OpenTrack. It then loops, each time giving a frame to whichever track is behind in time:
 * numbered pictures, colour bars or flat colours for video, a 440 Hz tone for sound. Drain passes
 * each frame to its encoder and writes what comes out, and a last Drain with no frame flushes each
 * encoder before the trailer. ReadPictureNumber decodes the blocks DrawNumbered draws, and
 * RgbToYuv gives a colour's limited-range YUV.
 */
#include "tests/projector/test_media_file.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
}

namespace vantric::test {
namespace {

// Numbered pictures: blocks of kBlock pixels along the top, kNumberBits of the number (least
// significant first), then one white and one black block that mark a numbered row.
constexpr int kBlock = 96;
// Blocks are 96 pixels wide on a 128-pixel step, leaving 32-pixel gaps. The last of the 14 blocks
// is centred at 96 + 13 × 128 = 1760 and ends at 1808.
constexpr int kBlockStep = 128;
constexpr int kNumberBits = 12;
// These are limited-range luma levels for white and black, and ReadPictureNumber splits them at
// 128.
constexpr uint8_t kWhite = 235;
constexpr uint8_t kBlack = 16;

// Half a block of margin on the left.
int BlockCentre(int block) { return kBlock + block * kBlockStep; }

// Fills luma with a background that changes with the number, draws the 14 blocks on the rows
// around kNumberRow, and sets both chroma planes to 128.
void DrawNumbered(AVFrame* frame, int width, int height, int64_t number) {
    for (int y = 0; y < height; ++y) {
        uint8_t* row = frame->data[0] + y * frame->linesize[0];
        // Background levels stay within 32..159 and shift by 6 per frame, so each frame's
        // background differs from the one before.
        for (int x = 0; x < width; ++x) row[x] = static_cast<uint8_t>(32 + (((x ^ y) + number * 6) & 0x7F));
    }
    for (int block = 0; block < kNumberBits + 2; ++block) {
        // For example, number 5 turns blocks 0 and 2 white. Block 12 is always white and block 13
        // always black, the marker ReadPictureNumber looks for.
        const bool white = block < kNumberBits ? ((number >> block) & 1) != 0 : block == kNumberBits;
        const int left = BlockCentre(block) - kBlock / 2;
        for (int y = kNumberRow - kBlock / 2; y < kNumberRow + kBlock / 2; ++y)
            std::fill_n(frame->data[0] + y * frame->linesize[0] + left, kBlock, white ? kWhite : kBlack);
    }
    // Chroma of 128 on both planes leaves the picture without colour.
    for (int plane = 1; plane < 3; ++plane)
        for (int y = 0; y < height / 2; ++y)
            std::fill_n(frame->data[plane] + y * frame->linesize[plane], width / 2, 128);
}

void DrawColourBars(AVFrame* frame, int width, int height, bool bt709) {
    for (int bar = 0; bar < 6; ++bar) {
        const Yuv yuv = RgbToYuv(kBarColours[bar], bt709);
        // Bar edges are rounded down to even numbers, so each bar covers whole chroma samples.
        // With width 1280, bar 1 runs from 212 to 426.
        const int left = width * bar / 6 / 2 * 2;
        const int right = width * (bar + 1) / 6 / 2 * 2;
        for (int y = 0; y < height; ++y)
            std::fill(frame->data[0] + y * frame->linesize[0] + left, frame->data[0] + y * frame->linesize[0] + right,
                      yuv.y);
        for (int y = 0; y < height / 2; ++y) {
            std::fill_n(frame->data[1] + y * frame->linesize[1] + left / 2, (right - left) / 2, yuv.u);
            std::fill_n(frame->data[2] + y * frame->linesize[2] + left / 2, (right - left) / 2, yuv.v);
        }
    }
}

// One output track: its encoder, its stream, the frame it reuses for every picture or block of
// samples, and how far it has got.
struct Track {
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    int64_t next = 0;  // pts of the next frame, in the codec's time base
};

// Sends one frame, or null to flush, then writes every packet the encoder has ready. Each packet's
// timestamps are moved from the codec's time base to the stream's. Only a refused frame returns
// false; errors from writing are not checked.
bool Drain(AVFormatContext* out, Track& track, AVFrame* frame) {
    if (avcodec_send_frame(track.codec, frame) < 0) return false;
    AVPacket* packet = av_packet_alloc();
    while (avcodec_receive_packet(track.codec, packet) >= 0) {
        av_packet_rescale_ts(packet, track.codec->time_base, track.stream->time_base);
        packet->stream_index = track.stream->index;
        av_interleaved_write_frame(out, packet);
    }
    av_packet_free(&packet);
    return true;
}

// Opens the encoder, adds a stream with the encoder's parameters and time base, and allocates the
// frame. It is called before avio_open and the header are written, since the header needs every
// stream.
bool OpenTrack(AVFormatContext* out, Track& track, AVCodecContext* codec) {
    // The global-header flag must be set before avcodec_open2 to take effect.
    if (out->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(codec, codec->codec, nullptr) < 0) return false;
    track.codec = codec;
    track.stream = avformat_new_stream(out, nullptr);
    if (!track.stream) return false;
    avcodec_parameters_from_context(track.stream->codecpar, codec);
    // The stream's time base starts as the codec's, but the muxer may change it when writing the
    // header, which is why Drain rescales every packet.
    track.stream->time_base = codec->time_base;
    track.frame = av_frame_alloc();
    return track.frame != nullptr;
}

}  // namespace

bool WriteTestMp4(const std::string& path, const TestMediaFile& file) {
    AVFormatContext* out = nullptr;
    // The format is named outright, so the path's extension is not needed.
    if (avformat_alloc_output_context2(&out, nullptr, "mp4", path.c_str()) < 0) return false;
    Track video;
    Track audio;
    bool ok = true;
    if (file.video) {
        const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
        AVCodecContext* codec = encoder ? avcodec_alloc_context3(encoder) : nullptr;
        if (!codec) return false;
        codec->width = file.width;
        codec->height = file.height;
        // One tick per frame, so video pts simply counts frames.
        codec->time_base = {1, file.fps};
        codec->framerate = {file.fps, 1};
        codec->pix_fmt = AV_PIX_FMT_YUV420P;
        codec->color_range = AVCOL_RANGE_MPEG;
        codec->colorspace = file.bt709 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
        codec->color_primaries = file.bt709 ? AVCOL_PRI_BT709 : AVCOL_PRI_SMPTE170M;
        codec->color_trc = file.bt709 ? AVCOL_TRC_BT709 : AVCOL_TRC_SMPTE170M;
        // A keyframe every second, since fps frames make one second.
        codec->gop_size = file.fps;
        // With no B-frames, packets come out in display order.
        codec->max_b_frames = 0;
        av_opt_set(codec->priv_data, "preset", "ultrafast", 0);
        ok = OpenTrack(out, video, codec);
        if (ok && file.rotation != 0) {
            // The rotation is stored as display-matrix side data on the stream, with the angle
            // given in degrees.
            uint8_t* matrix = av_stream_new_side_data(video.stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t));
            ok = matrix != nullptr;
            if (ok) av_display_rotation_set(reinterpret_cast<int32_t*>(matrix), file.rotation);
        }
        video.frame->format = AV_PIX_FMT_YUV420P;
        video.frame->width = file.width;
        video.frame->height = file.height;
        ok = ok && av_frame_get_buffer(video.frame, 0) >= 0;
    }
    if (ok && file.audio) {
        const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
        AVCodecContext* codec = encoder ? avcodec_alloc_context3(encoder) : nullptr;
        if (!codec) return false;
        codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
        codec->sample_rate = 48000;
        // Two channels in the default layout for that count.
        av_channel_layout_default(&codec->ch_layout, 2);
        codec->bit_rate = 128000;
        codec->time_base = {1, 48000};
        ok = OpenTrack(out, audio, codec);
        audio.frame->format = AV_SAMPLE_FMT_FLTP;
        audio.frame->sample_rate = 48000;
        av_channel_layout_copy(&audio.frame->ch_layout, &codec->ch_layout);
        // Each audio frame holds exactly the encoder's frame size, which is known only after the
        // encoder is open.
        audio.frame->nb_samples = codec->frame_size;
        ok = ok && av_frame_get_buffer(audio.frame, 0) >= 0;
    }
    // The file is opened and its header written only after both tracks exist.
    ok = ok && avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0;
    // For example, 2.5 s at 30 fps gives 75 frames. The sound uses soundSeconds when that is set.
    const int64_t videoFrames = static_cast<int64_t>(file.seconds * file.fps);
    const int64_t audioSamples = static_cast<int64_t>(file.soundSeconds.value_or(file.seconds) * 48000);
    while (ok) {
        const bool videoLeft = video.codec && video.next < videoFrames;
        const bool audioLeft = audio.codec && audio.next < audioSamples;
        if (!videoLeft && !audioLeft) break;
        // Ties go to video, so at time 0 the first video frame comes before the first audio frame.
        const bool videoFirst =
            videoLeft && (!audioLeft || static_cast<double>(video.next) / file.fps <= audio.next / 48000.0);
        if (videoFirst && (file.numbered || file.colourBars)) {
            av_frame_make_writable(video.frame);
            if (file.numbered)
                DrawNumbered(video.frame, file.width, file.height, video.next);
            else
                DrawColourBars(video.frame, file.width, file.height, file.bt709);
            video.frame->pts = video.next++;
            ok = Drain(out, video, video.frame);
        } else if (videoFirst) {
            av_frame_make_writable(video.frame);
            // With blueRightHalf, the right half gets the fixed levels 41, 240 and 110. Otherwise
            // left is the whole width and that fill is empty.
            const int left = file.blueRightHalf ? file.width / 2 : file.width;
            for (int row = 0; row < file.height; ++row) {
                uint8_t* luma = video.frame->data[0] + row * video.frame->linesize[0];
                std::fill_n(luma, left, file.y);
                std::fill_n(luma + left, file.width - left, 41);
            }
            for (int row = 0; row < file.height / 2; ++row) {
                uint8_t* u = video.frame->data[1] + row * video.frame->linesize[1];
                uint8_t* v = video.frame->data[2] + row * video.frame->linesize[2];
                // Chroma planes are half width and half height, so the split falls at left / 2.
                std::fill_n(u, left / 2, file.u);
                std::fill_n(u + left / 2, (file.width - left) / 2, 240);
                std::fill_n(v, left / 2, file.v);
                std::fill_n(v + left / 2, (file.width - left) / 2, 110);
            }
            video.frame->pts = video.next++;
            ok = Drain(out, video, video.frame);
        } else {
            av_frame_make_writable(audio.frame);
            for (int i = 0; i < audio.frame->nb_samples; ++i) {
                // The phase comes from the running sample count, so the tone continues unbroken
                // from one frame to the next and is the same in both channels.
                const float sample = 0.3f * std::sin(2 * M_PI * 440.0 * static_cast<double>(audio.next + i) / 48000.0);
                for (int channel = 0; channel < 2; ++channel)
                    reinterpret_cast<float*>(audio.frame->data[channel])[i] = sample;
            }
            audio.frame->pts = audio.next;
            // Audio pts counts samples, since the codec time base is 1/48000.
            audio.next += audio.frame->nb_samples;
            ok = Drain(out, audio, audio.frame);
        }
    }
    // Flushing runs only after a clean loop, and its result is not checked; the trailer's result
    // decides the return.
    if (ok) {
        if (video.codec) Drain(out, video, nullptr);
        if (audio.codec) Drain(out, audio, nullptr);
        ok = av_write_trailer(out) >= 0;
    }
    // Each track's frame and encoder are freed here, whether or not the run succeeded.
    for (Track* track : {&video, &audio}) {
        av_frame_free(&track->frame);
        avcodec_free_context(&track->codec);
    }
    // pb is set only after avio_open has succeeded.
    if (out->pb) avio_closep(&out->pb);
    avformat_free_context(out);
    return ok;
}

// Limited-range conversion: Y spans 16..235, and Cb and Cr span 16..240 around 128. For example,
// BT.601 red 0xFF0000 gives Y = 16 + 219 × 0.299 ≈ 81, Cb ≈ 90 and Cr = 128 + 224 × 0.5 = 240.
Yuv RgbToYuv(uint32_t rgb, bool bt709) {
    const double kr = bt709 ? 0.2126 : 0.299;
    const double kb = bt709 ? 0.0722 : 0.114;
    const double r = (rgb >> 16 & 0xFF) / 255.0;
    const double g = (rgb >> 8 & 0xFF) / 255.0;
    const double b = (rgb & 0xFF) / 255.0;
    const double y = kr * r + (1 - kr - kb) * g + kb * b;
    const double cb = (b - y) / (2 * (1 - kb));
    const double cr = (r - y) / (2 * (1 - kr));
    return {static_cast<int>(std::lround(16 + 219 * y)), static_cast<int>(std::lround(128 + 224 * cb)),
            static_cast<int>(std::lround(128 + 224 * cr))};
}

// Takes the luma levels along the numbered row and reads each block at its centre. The row holds a
// number only when block 12 reads light and block 13 reads dark. A block past the end of the
// levels counts as neither, so a short row fails the marker check. For example, light at blocks 0
// and 2 only gives 5.
std::optional<int> ReadPictureNumber(const std::vector<uint8_t>& levels) {
    auto bit = [&levels](int block) -> std::optional<bool> {
        const size_t at = static_cast<size_t>(BlockCentre(block));
        if (at >= levels.size()) return std::nullopt;
        return levels[at] >= 128;
    };
    if (bit(kNumberBits) != true || bit(kNumberBits + 1) != false) return std::nullopt;
    int number = 0;
    for (int block = 0; block < kNumberBits; ++block)
        if (bit(block) == true) number |= 1 << block;
    return number;
}

}  // namespace vantric::test
