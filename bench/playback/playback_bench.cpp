// Playback figures at 1920x1080 on a private Xvfb:
// - H.264 units (made by libmediapack.so's x264 from moving BGRA frames) decoded into I420
//   pictures, uploaded and drawn by the renderer ViewerRenderer picks (on Xvfb: SDL's
//   software one), against bare libavcodec decoding of the same units in the same run
//   (goal: >= 0.7 of bare decode, >= 60 fps): on one thread, with a UI thread drawing as
//   fast as it can, and with a UI thread drawing at a 60 Hz display's pace; each into a
//   1920x1080 window (the picture 1:1) and into a 1280x720 one (scaled, as a viewer window
//   smaller than the remote screen draws), also with the units arriving one by one as a live
//   stream's do (each picture then scaled to the window on the decoding thread, the live
//   viewer's path), and for each the time from a picture's publish to
//   its upload and to its present by a UI thread woken by the publish. Ratios are medians of
//   the trials' ratios;
// - sound: the time from a unit's arrival (Play) to its PCM being queued, Opus and ADPCM.
// Usage: playback_bench [frames]
#include <SDL.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/screen/bench_stats.h"
#include "common/media/packet_fragmenter.h"
#include "common/playback/audio_stream_player.h"
#include "common/playback/viewer_decoder.h"
#include "common/playback/viewer_renderer.h"
#include "mediapack/mediapack.h"
#include "tests/support/x11/xvfb_display.h"

namespace {

using Clock = std::chrono::steady_clock;
using Units = std::vector<std::vector<uint8_t>>;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Moving bars and a sweeping block, so that every frame has changes to code.
Units EncodeScreen(int frames) {
    Units units;
    if (X264Init(MEDIAPACK_PIXEL_BGRA, kWidth, kHeight, kWidth, kHeight, 8000) != 0) return units;
    std::vector<uint8_t> bgra(static_cast<size_t>(kWidth) * kHeight * 4);
    std::vector<uint8_t> out(mediapack_x264_unit_capacity(kWidth, kHeight));
    for (int f = 0; f < frames; ++f) {
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                uint8_t* p = &bgra[(static_cast<size_t>(y) * kWidth + x) * 4];
                const bool block = std::abs(x - f * 12 % kWidth) < 200 && std::abs(y - 540) < 200;
                p[0] = static_cast<uint8_t>(block ? 255 : (x + f * 4) & 0xFF);
                p[1] = static_cast<uint8_t>((y * 2 + f) & 0xFF);
                p[2] = static_cast<uint8_t>(block ? 0 : ((x ^ y) + f) & 0xFF);
                p[3] = 255;
            }
        }
        uint32_t length = 0;
        X264Encode(bgra.data(), kWidth * 4, out.data(), &length, 0);
        if (length) units.emplace_back(out.begin(), out.begin() + length);
    }
    X264Release();
    return units;
}

// libavcodec alone, set up as the viewer's decoder is: low delay, slice threads.
double BareDecodeFps(const Units& units) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->thread_type = FF_THREAD_SLICE;
    context->thread_count = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 4);
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    avcodec_open2(context, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<uint8_t> padded;
    int pictures = 0;
    const auto start = Clock::now();
    for (const auto& unit : units) {
        padded.assign(unit.begin(), unit.end());
        padded.resize(unit.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        packet->data = padded.data();
        packet->size = static_cast<int>(unit.size());
        if (avcodec_send_packet(context, packet) == 0 && avcodec_receive_frame(context, frame) == 0) {
            ++pictures;
            av_frame_unref(frame);
        }
    }
    const double fps = pictures / Seconds(start);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return fps;
}

// ViewerDecoder alone: decode into the mailbox, nothing drawn. With a draw size smaller than
// the pictures, each is scaled down to it on the decoding thread, as a live viewer's window
// has its pictures scaled when every unit arrives on its own.
double DecoderFps(const Units& units, vantric::FrameMailbox::Size drawSize = {}) {
    vantric::ViewerDecoder decoder(false);
    vantric::FrameMailbox mailbox;
    mailbox.SetDrawSize(drawSize);
    int decoded = 0;
    const auto start = Clock::now();
    for (const auto& unit : units) decoded += decoder.DecodeUnit(unit.data(), unit.size(), mailbox);
    return decoded / Seconds(start);
}

// Decode, upload and draw of each unit in turn on one thread.
double PipelineFps(const Units& units, vantric::ViewerRenderer& renderer) {
    vantric::ViewerDecoder decoder(false);
    vantric::FrameMailbox mailbox;
    int drawn = 0;
    const auto start = Clock::now();
    for (const auto& unit : units) {
        if (!decoder.DecodeUnit(unit.data(), unit.size(), mailbox)) continue;
        renderer.DrawFrame(mailbox);
        SDL_RenderPresent(renderer.renderer());
        ++drawn;
    }
    return drawn / Seconds(start);
}

struct ThreadedFigures {
    double decodedFps;
    double drawnFps;
};

// How the units reach the reader thread.
enum class Arrival {
    AllWaiting,  // all at once, as behind a reader that fell behind: pictures likely replaced
                 // before they are drawn are not scaled on the reader thread
    OneByOne,    // each on its own, as a live stream the viewer keeps up with: each picture is
                 // scaled to the window's size on the reader thread
};

// As the viewer runs: the reader thread decodes, the UI thread draws the newest picture,
// either as often as it can or once per `framePeriod` (a display's refresh).
ThreadedFigures ThreadedFps(const Units& units, vantric::ViewerRenderer& renderer,
                            std::chrono::microseconds framePeriod, Arrival arrival = Arrival::AllWaiting) {
    vantric::ViewerDecoder decoder(false);
    vantric::FrameMailbox mailbox;
    std::atomic<bool> done{false};
    int decoded = 0;
    const auto start = Clock::now();
    std::thread reader([&] {
        for (size_t i = 0; i < units.size(); ++i) {
            const bool moreWaiting = arrival == Arrival::AllWaiting && i + 1 < units.size();
            decoded += decoder.DecodeUnit(units[i].data(), units[i].size(), mailbox, moreWaiting);
        }
        done = true;
    });
    int drawn = 0;
    auto nextFrame = Clock::now();
    while (!done) {
        renderer.DrawFrame(mailbox);
        SDL_RenderPresent(renderer.renderer());
        ++drawn;
        nextFrame += framePeriod;
        std::this_thread::sleep_until(nextFrame);
    }
    reader.join();
    const double seconds = Seconds(start);
    return {decoded / seconds, drawn / seconds};
}

struct PublishDelays {
    std::vector<double> uploaded;   // until the picture is in the texture and drawing is queued
    std::vector<double> presented;  // until it is drawn and presented
};

// As the viewer runs: the reader thread decodes one unit per display frame; the UI thread,
// woken by each publish, takes the picture into the texture, draws and presents it.
// Milliseconds from each publish.
PublishDelays PublishToDrawnMs(const Units& units, vantric::ViewerRenderer& renderer) {
    constexpr std::chrono::microseconds kFramePeriod{16667};
    vantric::ViewerDecoder decoder(false);
    vantric::FrameMailbox mailbox;
    std::mutex lock;
    std::condition_variable woken;
    Clock::time_point published;
    bool fresh = false;
    bool done = false;
    mailbox.SetOnPublish([&] {
        std::lock_guard guard(lock);
        published = Clock::now();
        fresh = true;
        woken.notify_one();
    });
    std::thread reader([&] {
        auto next = Clock::now();
        for (const auto& unit : units) {
            decoder.DecodeUnit(unit.data(), unit.size(), mailbox);
            next += kFramePeriod;
            std::this_thread::sleep_until(next);
        }
        std::lock_guard guard(lock);
        done = true;
        woken.notify_one();
    });
    PublishDelays delays;
    for (;;) {
        Clock::time_point since;
        {
            std::unique_lock guard(lock);
            woken.wait(guard, [&] { return fresh || done; });
            if (!fresh) break;
            fresh = false;
            since = published;
        }
        renderer.DrawFrame(mailbox);
        delays.uploaded.push_back(Seconds(since) * 1e3);
        SDL_RenderPresent(renderer.renderer());
        delays.presented.push_back(Seconds(since) * 1e3);
    }
    reader.join();
    return delays;
}

void SoundLatency(const char* name, int codec, const std::vector<std::vector<uint8_t>>& units) {
    vantric::AudioStreamPlayer player(codec, 48000, 2, 0, 960);
    std::vector<uint8_t> packet;
    std::vector<double> micros;
    uint16_t sequence = 0;
    for (const auto& unit : units) {
        // Whole-unit media packets: [u16 BE sequence][0][unit].
        packet.assign({static_cast<uint8_t>(sequence >> 8), static_cast<uint8_t>(sequence), 0});
        packet.insert(packet.end(), unit.begin(), unit.end());
        ++sequence;
        const auto start = Clock::now();
        player.Play(packet.data(), packet.size());
        micros.push_back(Seconds(start) * 1e6);
        if (player.QueuedBytes() > 20000) SDL_Delay(10);
    }
    std::sort(micros.begin(), micros.end());
    std::printf("%-6s unit -> queued PCM: median %.0f us, 99th %.0f us (%zu units)\n", name, micros[micros.size() / 2],
                micros[micros.size() * 99 / 100], micros.size());
}

std::vector<std::vector<uint8_t>> SoundUnits(int codec, int count) {
    std::vector<std::vector<uint8_t>> units;
    std::vector<int16_t> pcm(2 * 2561);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(8000 * std::sin(i * 0.07));
    if (codec == 3) {
        void* encoder = OpusEncoderInit(48000, 2);
        std::vector<uint8_t> out(MEDIAPACK_OPUS_PACKET_CAPACITY);
        for (int i = 0; i < count; ++i) {
            const int bytes = OpusEncode(encoder, pcm.data(), 960, out.data(), static_cast<int>(out.size()));
            if (bytes > 0) units.emplace_back(out.begin(), out.begin() + bytes);
        }
        OpusEncoderRelease(encoder);
    } else {
        void* encoder = adpcm_create_context(2, 0, 0, nullptr);
        std::vector<uint8_t> out(4096);
        for (int i = 0; i < count; ++i) {
            size_t length = 0;
            adpcm_encode_block(encoder, out.data(), &length, pcm.data(), 2561);
            if (length) units.emplace_back(out.begin(), out.begin() + length);
        }
        adpcm_free_context(encoder);
    }
    return units;
}

// One window and its renderer; the picture is scaled to the window's size.
struct DrawTarget {
    explicit DrawTarget(const char* n) : name(n) {}
    const char* name;
    SDL_Window* window = nullptr;
    vantric::ViewerRenderer renderer;
};

bool Open(DrawTarget& target, int width, int height) {
    target.window = SDL_CreateWindow(target.name, 0, 0, width, height, SDL_WINDOW_SHOWN);
    if (!target.window || target.renderer.Init(target.window) != 0) return false;
    target.renderer.SetClientSize(width, height);
    return true;
}

struct DrawFigures {
    std::vector<double> pipeline, decodedFree, drawnFree, decodedPaced, drawnPaced, decodedLive, drawnLive;
    std::vector<double> pipelineRatio, freeRatio, pacedRatio, liveRatio;  // to bare decode, per trial
    PublishDelays publish;
};

void PrintDrawFigures(const char* name, const DrawFigures& f) {
    using vantric::bench::Summarise;
    std::printf("%s:\n", name);
    std::printf("  decode + I420 + upload + draw, one thread:    %6.1f fps (%.2f of bare)\n",
                Summarise(f.pipeline).median, Summarise(f.pipelineRatio).median);
    std::printf("  reader thread decoding, UI drawing flat out:  %6.1f fps (%.2f of bare, goal >= 0.7), %.1f draws/s\n",
                Summarise(f.decodedFree).median, Summarise(f.freeRatio).median, Summarise(f.drawnFree).median);
    std::printf("  reader thread decoding, UI drawing at 60 Hz:  %6.1f fps (%.2f of bare, goal >= 0.7), %.1f draws/s\n",
                Summarise(f.decodedPaced).median, Summarise(f.pacedRatio).median, Summarise(f.drawnPaced).median);
    std::printf("  the same, units arriving one by one (live):   %6.1f fps (%.2f of bare), %.1f draws/s\n",
                Summarise(f.decodedLive).median, Summarise(f.liveRatio).median, Summarise(f.drawnLive).median);
    const vantric::bench::Summary uploaded = Summarise(f.publish.uploaded);
    const vantric::bench::Summary presented = Summarise(f.publish.presented);
    std::printf(
        "  publish -> uploaded / presented (woken UI):  median %.2f / %.2f ms, p95 %.2f / %.2f ms (%zu pictures)\n",
        uploaded.median, presented.median, uploaded.p95, presented.p95, uploaded.count);
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(30, std::atoi(argv[1])) : 300;
    if (vantric::test::SharedXvfbDisplay().empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
        return 1;
    }
    vantric::bench::PrintLoadAverage();
    DrawTarget targets[2] = {DrawTarget("1920x1080 window, picture 1:1"),
                             DrawTarget("1280x720 window, picture scaled")};
    if (!Open(targets[0], kWidth, kHeight) || !Open(targets[1], 1280, 720)) return 1;

    SDL_RendererInfo info{};
    SDL_GetRendererInfo(targets[0].renderer.renderer(), &info);
    const Units units = EncodeScreen(frames);
    std::printf("%zu H.264 units of %dx%d, %s renderer\n", units.size(), kWidth, kHeight, info.name);
    constexpr std::chrono::microseconds kAsFastAsItCan{0};
    constexpr std::chrono::microseconds kDisplayRefresh{16667};
    // The scaled window's size, for the decoder's own throughput with the live viewer's scaling.
    constexpr vantric::FrameMailbox::Size kScaledWindow{1280, 720};
    std::vector<double> bare, decoderOnly, decoderRatio, decoderScaled, decoderScaledRatio;
    DrawFigures drawn[2];
    for (int trial = 0; trial < 5; ++trial) {
        bare.push_back(BareDecodeFps(units));
        decoderOnly.push_back(DecoderFps(units));
        decoderRatio.push_back(decoderOnly.back() / bare.back());
        decoderScaled.push_back(DecoderFps(units, kScaledWindow));
        decoderScaledRatio.push_back(decoderScaled.back() / bare.back());
        for (int t = 0; t < 2; ++t) {
            // The two windows take turns going first.
            DrawTarget& target = targets[(t + trial) % 2];
            DrawFigures& f = drawn[(t + trial) % 2];
            f.pipeline.push_back(PipelineFps(units, target.renderer));
            const ThreadedFigures free = ThreadedFps(units, target.renderer, kAsFastAsItCan);
            f.decodedFree.push_back(free.decodedFps);
            f.drawnFree.push_back(free.drawnFps);
            const ThreadedFigures paced = ThreadedFps(units, target.renderer, kDisplayRefresh);
            f.decodedPaced.push_back(paced.decodedFps);
            f.drawnPaced.push_back(paced.drawnFps);
            const ThreadedFigures live = ThreadedFps(units, target.renderer, kDisplayRefresh, Arrival::OneByOne);
            f.decodedLive.push_back(live.decodedFps);
            f.drawnLive.push_back(live.drawnFps);
            f.liveRatio.push_back(live.decodedFps / bare.back());
            f.pipelineRatio.push_back(f.pipeline.back() / bare.back());
            f.freeRatio.push_back(free.decodedFps / bare.back());
            f.pacedRatio.push_back(paced.decodedFps / bare.back());
            const PublishDelays delays = PublishToDrawnMs(units, target.renderer);
            f.publish.uploaded.insert(f.publish.uploaded.end(), delays.uploaded.begin(), delays.uploaded.end());
            f.publish.presented.insert(f.publish.presented.end(), delays.presented.begin(), delays.presented.end());
        }
    }
    const double bareFps = vantric::bench::Summarise(bare).median;
    std::printf("bare libavcodec decode:                       %6.1f fps\n", bareFps);
    std::printf("decode + I420 (ViewerDecoder), no drawing:    %6.1f fps (%.2f of bare)\n",
                vantric::bench::Summarise(decoderOnly).median, vantric::bench::Summarise(decoderRatio).median);
    std::printf("the same, each picture scaled to 1280x720:    %6.1f fps (%.2f of bare; the live viewer's path)\n",
                vantric::bench::Summarise(decoderScaled).median, vantric::bench::Summarise(decoderScaledRatio).median);
    for (int t = 0; t < 2; ++t) PrintDrawFigures(targets[t].name, drawn[t]);

    SoundLatency("Opus", 3, SoundUnits(3, 500));
    SoundLatency("ADPCM", 2, SoundUnits(2, 200));
    for (DrawTarget& target : targets) SDL_DestroyWindow(target.window);
    return 0;
}
