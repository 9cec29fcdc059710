#include "bench/screen/pipeline_stages.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>

extern "C" {
#include <libswscale/swscale.h>
}

#include "bench/screen/product_decoder.h"
#include "capture/screen/output_size.h"
#include "common/media/packet_fragmenter.h"
#include "common/media/packet_reassembler.h"
#include "common/screen/shared_buffer.h"
#include "mediapack/mediapack.h"
#include "platform/x11/screen_grabber.h"
#include "x264_settings.h"

namespace vantric::bench {
namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Fragmenter callback: the packet goes straight into the reassembler, as a peer gets it.
struct PacketPath {
    PacketReassembler reassembler;
    std::vector<uint8_t> unit;

    static int Deliver(const uint8_t* packet, uint32_t length, void* user) {
        auto* self = static_cast<PacketPath*>(user);
        const uint8_t* unit = nullptr;
        size_t unitLength = 0;
        if (self->reassembler.Push(packet, length, unit, unitLength) == PacketReassembler::kUnitReady) {
            self->unit.assign(unit, unit + unitLength);
        }
        return 0;
    }
};

std::vector<double> BareX264(const std::vector<std::vector<uint8_t>>& bgra, int frames, int bitrate, double& fps) {
    x264_param_t param;
    if (!mediapack::ApplyStreamSettings(&param, kWidth, kHeight, bitrate, mediapack::kDefaultFrameRate,
                                        mediapack::EncoderThreadCount())) {
        throw std::runtime_error("x264 settings refused");
    }
    x264_t* encoder = x264_encoder_open(&param);
    if (!encoder) throw std::runtime_error("x264 did not open");
    std::vector<x264_picture_t> pictures(bgra.size());
    SwsContext* converter = sws_getContext(kWidth, kHeight, AV_PIX_FMT_BGRA, kWidth, kHeight, AV_PIX_FMT_YUV420P,
                                           SWS_BILINEAR, nullptr, nullptr, nullptr);
    for (size_t f = 0; f < bgra.size(); ++f) {
        x264_picture_alloc(&pictures[f], X264_CSP_I420, kWidth, kHeight);
        const uint8_t* source[1] = {bgra[f].data()};
        const int stride[1] = {kWidth * 4};
        sws_scale(converter, source, stride, 0, kHeight, pictures[f].img.plane, pictures[f].img.i_stride);
    }
    sws_freeContext(converter);
    std::vector<double> times;
    const auto start = Clock::now();
    for (int i = 0; i < frames; ++i) {
        x264_picture_t& in = pictures[static_cast<size_t>(i) % pictures.size()];
        in.i_pts = i;
        x264_nal_t* nals = nullptr;
        int count = 0;
        x264_picture_t encoded;
        const auto t0 = Clock::now();
        x264_encoder_encode(encoder, &nals, &count, &in, &encoded);
        times.push_back(Ms(t0, Clock::now()));
    }
    fps = frames / std::chrono::duration<double>(Clock::now() - start).count();
    x264_encoder_close(encoder);
    for (auto& picture : pictures) x264_picture_clean(&picture);
    return times;
}

}  // namespace

PipelineFigures MeasurePipeline(TestScreen& screen, bool changing, int frames) {
    std::string error;
    auto grabber = platform::x11::ScreenGrabber::Open("", 0, error);
    if (!grabber) throw std::runtime_error("no grabber: " + error);
    if (grabber->width() != kWidth || grabber->height() != kHeight) throw std::runtime_error("unexpected monitor size");
    const int bitrate = capture::EncoderBitrate(kWidth, kHeight);
    if (X264Init(MEDIAPACK_PIXEL_BGRA, kWidth, kHeight, kWidth, kHeight, bitrate) != 0) {
        throw std::runtime_error("X264Init failed");
    }
    auto writer = screen::SharedBuffer::Create(screen::EncodingBufferNames());
    auto reader = screen::SharedBuffer::Open(screen::EncodingBufferNames());
    if (!writer || !reader) throw std::runtime_error("the encoding section cannot be made");
    std::vector<uint8_t> unit(mediapack_x264_unit_capacity(kWidth, kHeight));
    std::vector<uint8_t> taken;
    PacketPath path;
    PacketFragmenter fragmenter(&PacketPath::Deliver, &path);
    ProductDecoder decoder;
    std::atomic<bool> stop{false};

    std::vector<double> total, grab, encode, section, packets, decode;
    // The grabbed pictures, kept once per distinct frame for the bare encoder.
    std::vector<std::vector<uint8_t>> grabbed;
    const int distinct = changing ? TestScreen::kFrameCount : 1;
    screen.ShowFrame(0);
    double busySeconds = 0;
    for (int i = 0; i < frames; ++i) {
        if (changing) screen.ShowFrame(i);
        const auto t0 = Clock::now();
        if (!grabber->Grab()) throw std::runtime_error("grab failed");
        const auto t1 = Clock::now();
        uint32_t length = 0;
        X264Encode(grabber->pixels(), grabber->stride(), unit.data(), &length, 0);
        const auto t2 = Clock::now();
        if (writer->Write(std::span<const uint8_t>(unit.data(), length), stop) != screen::WriteResult::Written) {
            throw std::runtime_error("section write failed");
        }
        reader->Take([&](std::span<const uint8_t> data) { taken.assign(data.begin(), data.end()); });
        const auto t3 = Clock::now();
        path.unit.clear();
        fragmenter.Send(taken.data(), taken.size());
        const auto t4 = Clock::now();
        if (path.unit.empty()) throw std::runtime_error("a unit did not reassemble");
        const I420Picture* picture =
            decoder.Decode(path.unit.data(), path.unit.size()) ? decoder.TakePicture() : nullptr;
        const auto t5 = Clock::now();
        if (!picture) throw std::runtime_error("a unit did not decode");
        total.push_back(Ms(t0, t5));
        grab.push_back(Ms(t0, t1));
        encode.push_back(Ms(t1, t2));
        section.push_back(Ms(t2, t3));
        packets.push_back(Ms(t3, t4));
        decode.push_back(Ms(t4, t5));
        busySeconds += Ms(t0, t5) / 1000.0;
        if (static_cast<int>(grabbed.size()) < distinct) {
            const uint8_t* rows = grabber->pixels();
            std::vector<uint8_t> copy(static_cast<size_t>(kWidth) * kHeight * 4);
            for (int y = 0; y < kHeight; ++y) {
                std::memcpy(&copy[static_cast<size_t>(y) * kWidth * 4],
                            rows + static_cast<size_t>(y) * grabber->stride(), kWidth * 4);
            }
            grabbed.push_back(std::move(copy));
        }
    }
    X264Release();
    screen::SharedBuffer::Unlink(screen::EncodingBufferNames());

    PipelineFigures figures;
    figures.pipeline = Summarise(total);
    figures.grab = Summarise(grab);
    figures.encode = Summarise(encode);
    figures.section = Summarise(section);
    figures.packets = Summarise(packets);
    figures.decode = Summarise(decode);
    figures.pipelineFps = frames / busySeconds;
    figures.bareX264 = Summarise(BareX264(grabbed, frames, bitrate, figures.bareFps));
    return figures;
}

}  // namespace vantric::bench
