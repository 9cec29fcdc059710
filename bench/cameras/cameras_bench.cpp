// Virtual-camera figures at 1280x720, 30 frames a second: a peer's H.264 units (made here by
// libhwencode's x264 settings from moving pictures) cut into packets, queued for the camera's
// decoder and timed until the decoded NV12 frame is in the camera's section, against bare
// libavcodec decoding plus swscale to NV12 of the same units in the same run, the two
// alternating over five trials.
// Usage: cameras_bench [frames]
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "bench/screen/bench_stats.h"
#include "camera_encoder.h"
#include "common/media/packet_fragmenter.h"
#include "platform/sync/named_event.h"
#include "service/core/cameras/camera_decoder_registry.h"
#include "service/core/cameras/nv12_frame_section.h"
#include "tests/support/private_runtime_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using Units = std::vector<std::vector<uint8_t>>;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFrameRate = 30;
// Handle under which the camera decoder is registered; the section's event name is derived from
// it.
constexpr uint64_t kHandle = 4242;

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Moving bars and a sweeping block.
Units EncodeCamera(int frames) {
    // An empty result tells main that encoding failed.
    Units units;
    std::unique_ptr<hwencode::CameraEncoder> encoder = hwencode::CameraEncoder::Create(kWidth, kHeight, kFrameRate);
    if (!encoder) return units;
    std::vector<uint8_t> picture(static_cast<size_t>(kWidth) * kHeight * 3 / 2);
    for (int f = 0; f < frames; ++f) {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                // A 240×240 block at luma 235 around row 360. Its centre is at (f × 12) mod 1280,
                // so it moves 12 pixels a frame and wraps. Elsewhere a diagonal ramp shifts by 4
                // each frame.
                const bool block = std::abs(x - f * 12 % kWidth) < 120 && std::abs(y - 360) < 120;
                picture[static_cast<size_t>(y) * kWidth + x] =
                    static_cast<uint8_t>(block ? 235 : (x + y + f * 4) & 0xFF);
            }
        // The chroma bytes follow the 1280 × 720 = 921600 luma bytes and fill the remaining
        // 460800.
        uint8_t* chroma = picture.data() + static_cast<size_t>(kWidth) * kHeight;
        for (size_t i = 0; i < static_cast<size_t>(kWidth) * kHeight / 2; ++i)
            chroma[i] = static_cast<uint8_t>(i / 7 + f);
        const std::span<const uint8_t> unit = encoder->Encode(picture);
        // Frames that produce no output are not stored, so there can be fewer units than frames.
        if (!unit.empty()) units.emplace_back(unit.begin(), unit.end());
    }
    return units;
}

struct Figures {
    double fps;
    double median;
    double p99;
};

// fps counts only timed units over the wall time of the whole loop; e.g. 300 timed units in 10 s
// give 30 fps.
Figures Measured(std::vector<double> millis, double seconds) {
    const vantric::bench::Summary summary = vantric::bench::Summarise(std::move(millis));
    return {summary.count / seconds, summary.median, summary.p99};
}

// The median over the trials of one figure.
double MedianOver(const std::vector<Figures>& trials, double Figures::*field) {
    std::vector<double> values;
    for (const Figures& trial : trials) values.push_back(trial.*field);
    return vantric::bench::Summarise(std::move(values)).median;
}

// libavcodec decode (one thread, as the camera's decoder) and swscale to NV12 per unit.
Figures BareDecode(const Units& units) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->thread_count = 1;
    // Allows the decoder to accept input that is not split on whole-frame boundaries.
    context->flags2 |= AV_CODEC_FLAG2_CHUNKS;
    avcodec_open2(context, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* scaler = nullptr;
    uint8_t* nv12[4] = {};
    int pitch[4] = {};
    // A single 32-byte-aligned allocation for both NV12 planes, freed through nv12[0].
    av_image_alloc(nv12, pitch, kWidth, kHeight, AV_PIX_FMT_NV12, 32);
    std::vector<uint8_t> padded;
    std::vector<double> millis;
    const auto start = Clock::now();
    for (const auto& unit : units) {
        const auto t0 = Clock::now();
        padded.assign(unit.begin(), unit.end());
        // libavcodec reads past the data, so AV_INPUT_BUFFER_PADDING_SIZE zero bytes follow the
        // unit. The packet size still excludes them.
        padded.resize(unit.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        packet->data = padded.data();
        packet->size = static_cast<int>(unit.size());
        // At most one frame is received per unit. A unit that yields no frame immediately is
        // skipped without a time.
        if (avcodec_send_packet(context, packet) != 0 || avcodec_receive_frame(context, frame) != 0) continue;
        // The cached context is reused while the size and format are unchanged. The conversion
        // only changes the pixel format, so point sampling is enough.
        scaler =
            sws_getCachedContext(scaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                 frame->width, frame->height, AV_PIX_FMT_NV12, SWS_POINT, nullptr, nullptr, nullptr);
        sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, nv12, pitch);
        av_frame_unref(frame);
        millis.push_back(Millis(Clock::now() - t0));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    av_freep(&nv12[0]);
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return Measured(std::move(millis), seconds);
}

// Fragmenter callback: every packet is queued for kHandle's decoder, and 0 is returned regardless.
int QueuePacket(const uint8_t* packet, uint32_t length, void*) {
    vantric::service::CameraDecoderRegistry::Instance().Queue(kHandle, std::span(packet, length));
    return 0;
}

// Each unit queued as the peer's packets once the previous frame is in the section; timed
// until this frame's event.
Figures ThroughTheSection(const Units& units) {
    // Registering kHandle creates the decoder whose section event is opened next, so Add must come
    // first.
    auto& registry = vantric::service::CameraDecoderRegistry::Instance();
    // If registration fails, all-zero figures are returned.
    if (!registry.Add(kHandle)) return {0, 0, 0};
    std::optional<vantric::platform::NamedEvent> written =
        vantric::platform::NamedEvent::OpenExisting(vantric::service::Nv12FrameNamesFor(kHandle).event);
    vantric::PacketFragmenter fragmenter(&QueuePacket, nullptr);
    std::vector<double> millis;
    const auto start = Clock::now();
    for (const auto& unit : units) {
        const auto t0 = Clock::now();
        fragmenter.Send(unit.data(), unit.size());
        // Waits up to 2 s for the frame's event. A timeout or a missing event leaves the unit
        // untimed, lowering fps. The wait keeps each unit from being queued before the previous
        // frame was written.
        if (written && written->Wait(2000) == vantric::platform::WaitStatus::Signalled)
            millis.push_back(Millis(Clock::now() - t0));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    registry.Remove(kHandle);
    return Measured(std::move(millis), seconds);
}

}  // namespace

int main(int argc, char** argv) {
    // At least 30 frames; the default of 300 is 10 s at 30 fps.
    const int frames = argc > 1 ? std::max(30, std::atoi(argv[1])) : 300;
    vantric::test::UsePrivateRuntimeDir();
    const Units units = EncodeCamera(frames);
    if (units.empty()) {
        std::fprintf(stderr, "no units encoded\n");
        return 1;
    }
    vantric::bench::PrintLoadAverage();
    std::vector<Figures> bare, section;
    std::vector<double> medianRatios, p99Ratios;  // section / bare, per trial
    // Five trials: bare runs first in even trials and second in odd ones, so neither side always
    // runs first.
    for (int trial = 0; trial < 5; ++trial) {
        // Each side goes first in every other trial.
        if (trial % 2 == 0) bare.push_back(BareDecode(units));
        section.push_back(ThroughTheSection(units));
        if (trial % 2 != 0) bare.push_back(BareDecode(units));
        // Each ratio pairs this trial's section figures with this trial's bare figures.
        medianRatios.push_back(section.back().median / bare.back().median);
        p99Ratios.push_back(section.back().p99 / bare.back().p99);
    }
    std::printf("%zu units of %dx%d, medians of five trials\n", units.size(), kWidth, kHeight);
    std::printf("bare libavcodec + swscale to NV12: %.0f fps, per unit median %.2f ms, 99th %.2f ms\n",
                MedianOver(bare, &Figures::fps), MedianOver(bare, &Figures::median), MedianOver(bare, &Figures::p99));
    std::printf("packets -> decoder thread -> section event: %.0f fps, latency median %.2f ms, 99th %.2f ms\n",
                MedianOver(section, &Figures::fps), MedianOver(section, &Figures::median),
                MedianOver(section, &Figures::p99));
    std::printf("latency against bare, median of the trials' ratios: %.2fx (goal <= 1.2x), 99th %.2fx\n",
                vantric::bench::Summarise(medianRatios).median, vantric::bench::Summarise(p99Ratios).median);
    return 0;
}
