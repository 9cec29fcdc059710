/*
 * Times each stage of the screen stream on real frames, all on one thread. The X11 grabber waits
 * for damage and copies the touched rows, and mediapack's x264 encodes them. The unit passes
 * through a shared encoding section from writer to reader, then is cut into packets whose callback
 * feeds a reassembler at once, and is decoded by ProductDecoder. After each frame BarePipeline
 * runs its own chain on the same picture, so both sets of times come from identical content.
 * X264Init precedes every encode; X264Release and the section unlink come after the last.
 */
#include "bench/screen/pipeline_stages.h"

#include <atomic>
#include <chrono>
#include <span>
#include <stdexcept>
#include <string>

#include "bench/screen/bare_pipeline.h"
#include "bench/screen/product_decoder.h"
#include "capture/screen/output_size.h"
#include "common/media/packet_fragmenter.h"
#include "common/media/packet_reassembler.h"
#include "common/screen/shared_buffer.h"
#include "mediapack/mediapack.h"
#include "platform/x11/screen_grabber.h"

namespace vantric::bench {
namespace {

using Clock = std::chrono::steady_clock;
// How long a drawn frame's damage may take to reach the grabber.
constexpr int kDamageWaitMs = 2000;

// Keeps the fraction of a millisecond, which most single stages need.
double Ms(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Fragmenter callback: the packet goes straight into the reassembler, as a peer gets it.
struct PacketPath {
    PacketReassembler reassembler;
    std::vector<uint8_t> unit;

    // The fragmenter calls this once per packet. Only a completed unit overwrites unit, so the
    // caller clears unit before each Send and finds it still empty if nothing reassembled. It
    // returns 0 every time.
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

}  // namespace

PipelineFigures MeasurePipeline(TestScreen& screen, bool changing, int frames) {
    std::string error;
    auto grabber = platform::x11::ScreenGrabber::Open("", 0, error);
    if (!grabber) throw std::runtime_error("no grabber: " + error);
    // The encoder and buffers below are sized from kWidth and kHeight, not from the grabber, so
    // any other monitor size is refused.
    if (grabber->width() != kWidth || grabber->height() != kHeight) throw std::runtime_error("unexpected monitor size");
    const int bitrate = capture::EncoderBitrate(kWidth, kHeight);
    if (X264Init(MEDIAPACK_PIXEL_BGRA, kWidth, kHeight, kWidth, kHeight, bitrate) != 0) {
        throw std::runtime_error("X264Init failed");
    }
    // Writer and reader of the same section both live in this process, so each Write is taken
    // straight back by the Take below.
    auto writer = screen::SharedBuffer::Create(screen::EncodingBufferNames());
    auto reader = screen::SharedBuffer::Open(screen::EncodingBufferNames());
    if (!writer || !reader) throw std::runtime_error("the encoding section cannot be made");
    // Sized to mediapack's reported unit capacity for this picture size, the room one encoded
    // frame is given.
    std::vector<uint8_t> unit(mediapack_x264_unit_capacity(kWidth, kHeight));
    std::vector<uint8_t> taken;
    PacketPath path;
    PacketFragmenter fragmenter(&PacketPath::Deliver, &path);
    ProductDecoder decoder;
    std::atomic<bool> stop{false};

    BarePipeline bare(bitrate);

    std::vector<double> total, grab, encode, section, packets, decode;
    std::vector<double> bareTotal, bareGrab, bareEncode, bareDecode;
    // Frame 0 is up before the first iteration, and in the unchanged run it stays for every frame.
    screen.ShowFrame(0);
    double busySeconds = 0;
    double bareSeconds = 0;
    for (int i = 0; i < frames; ++i) {
        if (changing) screen.ShowFrame(i);
        const auto t0 = Clock::now();
        // As the helper takes a frame: the drawing's damage, then a copy of the bands it touched
        // (the whole screen the first time); with nothing drawn, the last picture is encoded
        // again as a refinement, which copies and converts nothing.
        const platform::x11::ScreenChange change = grabber->WaitForChange(changing ? kDamageWaitMs : 0);
        // A refinement only follows a timeout after the first frame: at i = 0 refining is false,
        // so a full picture is grabbed before there is anything to refine.
        const bool refining = change == platform::x11::ScreenChange::Timeout && i > 0;
        if (changing && change != platform::x11::ScreenChange::Damaged)
            throw std::runtime_error("a drawn frame brought no damage");
        if (!refining && !grabber->Grab()) throw std::runtime_error("grab failed");
        const auto t1 = Clock::now();
        uint32_t length = 0;
        // A refinement passes an empty span, so the encoder gets a null row list and zero bands.
        // copiedRows holds two ints per band, hence the halving.
        const std::span<const int32_t> rows = refining ? std::span<const int32_t>() : grabber->copiedRows();
        X264EncodeChanged(grabber->pixels(), grabber->stride(), rows.data(), static_cast<int>(rows.size() / 2),
                          unit.data(), &length);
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
        // Throughput counts only the pipeline's own time, not drawing or the bare chain: 150
        // frames in 1.5 busy seconds give 100 fps.
        busySeconds += Ms(t0, t5) / 1000.0;
        // The bare chain takes the same picture right after.
        const BareFrameTimes b = bare.RunFrame();
        bareTotal.push_back(b.total);
        bareGrab.push_back(b.grab);
        bareEncode.push_back(b.encode);
        bareDecode.push_back(b.decode);
        bareSeconds += b.total / 1000.0;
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
    figures.bare = Summarise(bareTotal);
    figures.bareGrab = Summarise(bareGrab);
    figures.bareEncode = Summarise(bareEncode);
    figures.bareDecode = Summarise(bareDecode);
    figures.bareFps = frames / bareSeconds;
    return figures;
}

}  // namespace vantric::bench
