// mediapack figures on this machine:
//  - 1080p BGRA frames per second through X264Encode, and as a ratio to libx264 driven
//    directly with the same settings after libyuv converted each frame on the encoding thread
//    (the same work without the wrapper; goal: X264Encode >= 1.0 of it), to swscale + libx264
//    converting every frame, and, for information, to libx264 on frames already in I420 (no
//    colour conversion at all, which a capture always needs);
//  - Opus and IMA-ADPCM real-time factors (processing time / audio time), 48 kHz stereo.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}
#include <libyuv/convert.h>

#include "bench/screen/bench_stats.h"
#include "mediapack/mediapack.h"
#include "x264_settings.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kDistinctFrames = 20;
constexpr int kFrames = 300;
constexpr int kBitrate = 11000000;  // what the capture computes for 1080p

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Desktop-like content: a static text-like background and a window that moves.
std::vector<std::vector<uint8_t>> MakeFrames() {
    std::vector<std::vector<uint8_t>> frames(kDistinctFrames, std::vector<uint8_t>(kWidth * kHeight * 4));
    for (int f = 0; f < kDistinctFrames; ++f) {
        uint8_t* p = frames[f].data();
        int wx = 200 + f * 37, wy = 150 + f * 21;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x, p += 4) {
                bool window = x >= wx && x < wx + 800 && y >= wy && y < wy + 500;
                bool glyph = ((x / 3) * 7 + (y / 4) * 13) % 11 < 3 && (y % 24) < 16;
                uint8_t base = window ? 230 : 40;
                uint8_t ink = glyph ? (window ? 20 : 200) : base;
                p[0] = ink;
                p[1] = static_cast<uint8_t>(window ? ink : ink + (y >> 4));
                p[2] = static_cast<uint8_t>(window ? ink : ink + (x >> 5));
                p[3] = 255;
            }
        }
    }
    return frames;
}

double WrapperFps(const std::vector<std::vector<uint8_t>>& frames) {
    if (X264Init(MEDIAPACK_PIXEL_BGRA, kWidth, kHeight, kWidth, kHeight, kBitrate) != 0) return 0;
    std::vector<uint8_t> out(mediapack_x264_unit_capacity(kWidth, kHeight));
    auto start = Clock::now();
    for (int i = 0; i < kFrames; ++i) {
        uint32_t length = 0;
        X264Encode(frames[i % kDistinctFrames].data(), kWidth * 4, out.data(), &length, 0);
    }
    double fps = kFrames / Seconds(start);
    X264Release();
    return fps;
}

x264_t* OpenDirectEncoder() {
    x264_param_t param;
    mediapack::ApplyStreamSettings(&param, kWidth, kHeight, kBitrate, mediapack::kDefaultFrameRate,
                                   mediapack::EncoderThreadCount());
    return x264_encoder_open(&param);
}

// How the direct side gets its I420 pictures in the timed loop.
enum class Conversion {
    None,     // converted before the clock starts
    Swscale,  // swscale converts every BGRA frame, what a program without the wrapper might do
    Libyuv,   // libyuv converts every BGRA frame on the encoding thread
};

// libx264 on its own with the wrapper's settings, its pictures converted as `conversion` says.
double DirectFps(const std::vector<std::vector<uint8_t>>& frames, Conversion conversion) {
    x264_t* encoder = OpenDirectEncoder();
    if (!encoder) return 0;
    std::vector<x264_picture_t> pictures(kDistinctFrames);
    SwsContext* converter = sws_getContext(kWidth, kHeight, AV_PIX_FMT_BGRA, kWidth, kHeight, AV_PIX_FMT_YUV420P,
                                           SWS_BILINEAR, nullptr, nullptr, nullptr);
    const int stride[1] = {kWidth * 4};
    for (int f = 0; f < kDistinctFrames; ++f) {
        x264_picture_alloc(&pictures[f], X264_CSP_I420, kWidth, kHeight);
        const uint8_t* source[1] = {frames[f].data()};
        sws_scale(converter, source, stride, 0, kHeight, pictures[f].img.plane, pictures[f].img.i_stride);
    }
    auto start = Clock::now();
    for (int i = 0; i < kFrames; ++i) {
        x264_picture_t& in = pictures[i % kDistinctFrames];
        const uint8_t* frame = frames[i % kDistinctFrames].data();
        if (conversion == Conversion::Swscale) {
            const uint8_t* source[1] = {frame};
            sws_scale(converter, source, stride, 0, kHeight, in.img.plane, in.img.i_stride);
        } else if (conversion == Conversion::Libyuv) {
            // libyuv's "ARGB" is B, G, R, A in memory.
            libyuv::ARGBToI420(frame, kWidth * 4, in.img.plane[0], in.img.i_stride[0], in.img.plane[1],
                               in.img.i_stride[1], in.img.plane[2], in.img.i_stride[2], kWidth, kHeight);
        }
        in.i_pts = i;
        x264_nal_t* nals;
        int count;
        x264_picture_t encoded;
        x264_encoder_encode(encoder, &nals, &count, &in, &encoded);
    }
    double fps = kFrames / Seconds(start);
    sws_freeContext(converter);
    x264_encoder_close(encoder);
    for (auto& picture : pictures) x264_picture_clean(&picture);
    return fps;
}

std::vector<int16_t> StereoMusic(int frames) {
    std::vector<int16_t> pcm(frames * 2);
    for (int i = 0; i < frames; ++i) {
        double t = i / 48000.0;
        pcm[2 * i] = static_cast<int16_t>(6000 * std::sin(2 * M_PI * 440 * t) + 3000 * std::sin(2 * M_PI * 1250 * t));
        pcm[2 * i + 1] =
            static_cast<int16_t>(6000 * std::sin(2 * M_PI * 660 * t) + 2000 * std::sin(2 * M_PI * 3100 * t));
    }
    return pcm;
}

void AudioFigures() {
    const int seconds = 60, frames = 480;  // 10 ms packets, as the capture sends them
    const int packets = seconds * 100;
    std::vector<int16_t> pcm = StereoMusic(packets * frames);

    void* encoder = OpusEncoderInit(48000, 2);
    void* decoder = OpusDecoderInit(48000, 2);
    std::vector<std::vector<uint8_t>> opus_packets(packets, std::vector<uint8_t>(MEDIAPACK_OPUS_PACKET_CAPACITY));
    std::vector<int> sizes(packets);
    auto start = Clock::now();
    for (int p = 0; p < packets; ++p)
        sizes[p] = OpusEncode(encoder, pcm.data() + p * frames * 2, frames, opus_packets[p].data(),
                              MEDIAPACK_OPUS_PACKET_CAPACITY);
    double opus_encode = Seconds(start) / seconds;
    std::vector<int16_t> out(MEDIAPACK_OPUS_PCM_CAPACITY / 2);
    start = Clock::now();
    for (int p = 0; p < packets; ++p) OpusDecode(decoder, opus_packets[p].data(), sizes[p], out.data(), frames);
    double opus_decode = Seconds(start) / seconds;
    OpusEncoderRelease(encoder);
    OpusDecoderRelease(decoder);

    int32_t deltas[2] = {0, 0};
    void* context = adpcm_create_context(2, 0, 0, deltas);
    std::vector<std::vector<uint8_t>> blocks(packets, std::vector<uint8_t>(10240));
    std::vector<size_t> lengths(packets);
    std::vector<int16_t> block_pcm((frames + 1) * 2, 0);
    start = Clock::now();
    for (int p = 0; p < packets; ++p) {
        std::memcpy(block_pcm.data() + 2, pcm.data() + p * frames * 2, frames * 4);
        adpcm_encode_block(context, blocks[p].data(), &lengths[p], block_pcm.data(), frames + 1);
        std::memcpy(block_pcm.data(), block_pcm.data() + frames * 2, 4);
    }
    double adpcm_encode = Seconds(start) / seconds;
    std::vector<int16_t> decoded(MEDIAPACK_ADPCM_MAX_FRAMES(2) * 2);
    start = Clock::now();
    for (int p = 0; p < packets; ++p) adpcm_decode_block(decoded.data(), blocks[p].data(), lengths[p], 2);
    double adpcm_decode = Seconds(start) / seconds;
    adpcm_free_context(context);

    std::printf("Opus 48 kHz stereo 10 ms: encode RTF %.4f, decode RTF %.4f\n", opus_encode, opus_decode);
    std::printf("IMA-ADPCM 48 kHz stereo 10 ms: encode RTF %.5f, decode RTF %.5f\n", adpcm_encode, adpcm_decode);
}

void EncoderFigures() {
    constexpr int kTrials = 5;
    std::vector<std::vector<uint8_t>> frames = MakeFrames();
    std::vector<double> wrapper, direct, swscale, libyuv, to_direct, to_swscale, to_libyuv;
    // The four alternate within each trial, so that they see the same machine state; the
    // figures are medians over the trials (of the ratios, not ratios of medians).
    for (int trial = 0; trial < kTrials; ++trial) {
        libyuv.push_back(DirectFps(frames, Conversion::Libyuv));
        wrapper.push_back(WrapperFps(frames));
        direct.push_back(DirectFps(frames, Conversion::None));
        swscale.push_back(DirectFps(frames, Conversion::Swscale));
        to_libyuv.push_back(libyuv.back() > 0 ? wrapper.back() / libyuv.back() : 0);
        to_direct.push_back(direct.back() > 0 ? wrapper.back() / direct.back() : 0);
        to_swscale.push_back(swscale.back() > 0 ? wrapper.back() / swscale.back() : 0);
    }
    using vantric::bench::Summarise;
    std::printf("x264 1080p BGRA, %d encoder threads, %d trials (medians):\n", mediapack::EncoderThreadCount(),
                kTrials);
    std::printf("  X264Encode (BGRA in)                 %.1f fps\n", Summarise(wrapper).median);
    std::printf("  libyuv + libx264 (BGRA in)           %.1f fps\n", Summarise(libyuv).median);
    std::printf("  swscale + libx264 (BGRA in)          %.1f fps\n", Summarise(swscale).median);
    std::printf("  libx264 direct (I420 in)             %.1f fps\n", Summarise(direct).median);
    std::printf("  X264Encode / libyuv + libx264        %.3f (goal >= 1.0)\n", Summarise(to_libyuv).median);
    std::printf("  X264Encode / swscale + libx264       %.3f\n", Summarise(to_swscale).median);
    std::printf("  X264Encode / libx264 direct (I420)   %.3f (information: no colour conversion)\n",
                Summarise(to_direct).median);
}

}  // namespace

int main() {
    vantric::bench::PrintLoadAverage();
    EncoderFigures();
    AudioFigures();
    return 0;
}
